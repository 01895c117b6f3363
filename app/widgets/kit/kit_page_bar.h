#pragma once

#include <QtWidgets/QWidget>

class KitIconButton;
class KitLabel;

// The top bar of a pushed page: on surface, flat (no elevation, no line, also when content
// scrolls under it), a back button that closes the page's route and the title centred in
// Display 17, weight 600, textPrimary.
//   page->addWidget(new KitPageBar(u"Юридические документы"_s));
// One trailing control may sit at the right end (a favourite heart); the title stays centred.
// Objects tests find: "kitPageBar", "kitPageBarBack", "kitPageBarTitle".
class KitPageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit KitPageBar(const QString &title = {}, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    KitLabel *titleLabel() const { return mTitle; }
    KitIconButton *backButton() const { return mBack; }
    // A control at the right end, in place of the room kept there; it becomes the bar's child
    // (null: the room again; the old control is deleted).
    void setTrailing(QWidget *trailing);
    QWidget *trailing() const { return mTrailing; }

    QSize sizeHint() const override;

signals:
    // The back button was tapped (the page's route is already being closed).
    void backTapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitIconButton *mBack;
    KitLabel *mTitle;
    QWidget *mTrailing = nullptr;
    QWidget *mTrailingRoom;
};
