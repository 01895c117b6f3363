#pragma once

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class QVariantAnimation;

// The card that asks before a ticket is closed. "Отмена" finishes its route with false,
// "Закрыть" with true (objectNames "closeTicketCancel", "closeTicketConfirm").
class CloseTicketDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEnterMs = 300;
    // The widest it gets (card and shadow), the kit's dialog width: a one-line question needs no
    // more on a wide window.
    static constexpr int kMaxWidth = 560;

    explicit CloseTicketDialog(QWidget *parent = nullptr);
    // The width it asks for (its card and the card's shadow); the navigator may give it less.
    void setPreferredWidth(int width) { mPreferredWidth = width; updateGeometry(); }
    QSize sizeHint() const override;
    // The entrance: scaled up along an ease-out-back curve and faded in, over kEnterMs.
    QVariantAnimation *enterAnimation() const { return mEnter; }

Q_SIGNALS:
    void cancelled();
    void confirmed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QVariantAnimation *mEnter;
    int mPreferredWidth = 0;
};

// The ModalAnswers name of the close-ticket dialog (a bool).
inline constexpr const char *kCloseTicketDialogName = "support_close_ticket";

// Shows the close-ticket card over a black barrier at 60 % (a tap outside dismisses it).
// True only when the user confirmed.
QCoro::Task<bool> showCloseTicketDialog(QWidget *context);
