#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class KitIconButton;
class QHBoxLayout;
class KitElidedLabel;

// The top bar of a pushed page: on surface, flat (no elevation, no line, also when content
// scrolls under it), a back button that closes the page's route and the title centred in
// Display 17, weight 600, textPrimary, on one line cut with "…".
//   page->addWidget(new KitPageBar(u"Юридические документы"_s));
// Actions at the end (share, favourite) keep the title centred: the side without them is
// padded to the same width.
// Objects tests find: "kitPageBar", "kitPageBarBack", "kitPageBarTitle".
class KitPageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit KitPageBar(const QString &title = {}, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    KitElidedLabel *titleLabel() const { return mTitle; }
    KitIconButton *backButton() const { return mBack; }
    // Appends an action button at the end of the bar (the bar takes it).
    void addAction(QWidget *action);
    QList<QWidget *> actions() const;

    QSize sizeHint() const override;

signals:
    // The back button was tapped (the page's route is already being closed).
    void backTapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void balanceSides();

    KitIconButton *mBack;
    KitElidedLabel *mTitle;
    QWidget *mLeadPad;
    QWidget *mActions;
    QHBoxLayout *mActionsRow;
};
