#pragma once

#include "support/support_chat_message.h"
#include "utils/app_clock.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtCore/QHash>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <optional>

class KitButton;
class ChatBubbleText;
class KitLabel;
class KitSpinner;
class NetworkImage;
class PhysicsTransformEffect;
class QVariantAnimation;

// The views inside an open support conversation: message bubbles, the composer's send button,
// the close-ticket card and the full-screen image viewer. They hold no messages and send
// nothing; the support screen passes data in and reacts to their signals.

// One message: the user's own in the accent colour, others on the card surface; an optional
// image above an optional text. No time, sender or delivery state, no long-press actions.
//
// Objects tests find: "chatBubbleImage" (the NetworkImage), "chatBubbleImageLoading",
// "chatBubbleImageFailed", "chatBubbleText".
class ChatMessageBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 18;
    static constexpr int kSenderCornerRadius = 4;
    static constexpr int kImageMaxHeight = 240;
    static constexpr int kImageLoadingHeight = 150;
    // A text is shown up to this many characters at a time, with "…" and "Показать ещё" after
    // it: laying out megabytes in one label would hold the window for minutes.
    static constexpr int kShownTextStep = 20'000;
    // Longer texts are laid out as plain text, without the line height of short ones.
    static constexpr int kPlainTextFrom = 2'000;

    ChatMessageBubble(bool fromUser, const QString &text, const std::optional<QString> &imageUrl,
                      QWidget *parent = nullptr);

    bool fromUser() const { return mFromUser; }
    QString text() const { return mText; }
    // The part of the text on screen now ("…" ends it while more is left).
    QString shownText() const;
    // Shows the next kShownTextStep characters.
    void showMoreText();
    // Shows another message in this bubble where only the text differs (same side, no image,
    // a text of the same kind that fits in one step); false where a new bubble is needed.
    bool retext(bool fromUser, const QString &text, const std::optional<QString> &imageUrl);
    // The address the image was asked for; empty without an image.
    QUrl imageUrl() const { return mImageUrl; }
    NetworkImage *image() const { return mImage; }
    bool imageLoading() const;
    bool imageFailed() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // A tap on a loaded (or loading) image: the viewer should open at url.
    void imageTapped(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncImageState();
    int imageHeightFor(int contentWidth) const;
    void layoutContent();
    void syncShownText();
    // The widest line of the text shown, up to the widest bubble.
    int textWidth() const;

    bool mFromUser;
    QString mText;
    qsizetype mShownChars = kShownTextStep;
    KitButton *mMoreButton = nullptr;
    QUrl mImageUrl;
    NetworkImage *mImage = nullptr;
    QWidget *mImageLoading = nullptr;
    QWidget *mImageFailed = nullptr;
    ChatBubbleText *mTextLabel = nullptr;
    mutable std::optional<int> mTextWidth;
};

// The text of a bubble as it was sent: runs of spaces and tabs are kept, lines break between
// words and, where one word (a link, a key) is wider than the bubble, inside it. Selectable
// with the mouse, never edited (keys, pastes and an input method's text change nothing); never
// scrolls (its height follows its width). objectName "chatBubbleText".
class ChatBubbleText : public QTextEdit {
    Q_OBJECT
public:
    // lineHeight: a multiple of the font's height (none: the font's own).
    ChatBubbleText(bool fromUser, std::optional<qreal> lineHeight, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return mText; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void restyle();
    void applyLineHeight();

    bool mFromUser;
    std::optional<qreal> mLineHeight;
    QString mText;
    mutable QHash<int, int> mHeights;
};

// A row of the message list: the bubble of one SupportChatMessage at its side, at most 82 % of
// the row's width, 10 below it. The user's own bubbles slide in from 20 to the right over
// 220 ms (ease-out cubic) each time the row is bound to them, also when the list builds the
// row anew after it scrolled back into view. objectName: "cloud-" + the message's id.
class ChatMessageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideDistance = 20;
    static constexpr int kSlideMs = 220;
    static constexpr int kGapBelow = 10;
    static constexpr qreal kMaxWidthShare = 0.82;

    explicit ChatMessageRow(QWidget *parent = nullptr);

    void setMessage(const SupportChatMessage &message);
    ChatMessageBubble *bubble() const { return mBubble; }
    // The bubble's current horizontal slide (20 when it starts, 0 at rest).
    qreal slideOffset() const;
    QVariantAnimation *slideAnimation() const { return mSlide; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void imageTapped(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBubble();
    int bubbleWidthFor(int rowWidth) const;

    ChatMessageBubble *mBubble = nullptr;
    QVariantAnimation *mSlide;
};

// The composer's round send button. A click sends. A press held kLongPressMs becomes a long
// press: the button breathes (600 ms each way), a medium impact plays, and kChargeMs later it is
// charged (a heavy impact, a bigger breath, a stronger shadow); releasing a long press sends
// too, charged or not: the charge is feedback only. Impacts play only while haptics are on.
// Timers run on AppClock.
class SpringSendButton : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kLongPressMs = 500;
    static constexpr qint64 kChargeMs = 400;
    static constexpr int kBreathMs = 600;
    static constexpr int kDiameter = 40;

    explicit SpringSendButton(QWidget *parent = nullptr);
    ~SpringSendButton() override;

    bool isPressed() const { return mPressed; }
    bool isCharged() const { return mCharged; }
    // The scale drawn now: 1 + 0.06 x the breath (0.15 once charged).
    qreal breathScale() const;
    QVariantAnimation *breathAnimation() const { return mBreath; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void sendRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onLongPressStart();
    void onLongPressEnd();

    bool mDown = false;
    bool mPressed = false;
    bool mCharged = false;
    ClockTimer mLongPressTimer;
    ClockTimer mChargeTimer;
    QVariantAnimation *mBreath;
};

// The card that asks before a ticket is closed. "Отмена" finishes its route with false,
// "Закрыть" with true (objectNames "closeTicketCancel", "closeTicketConfirm").
class CloseTicketDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEnterMs = 300;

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

// The full-screen image viewer: the image fitted whole (inset by 20), zoomed between kMinScale
// and kMaxScale by pinching (a touchpad's zoom gesture) or Ctrl+wheel, panned by dragging; a
// tap beside the image, the close button ("chatLightboxClose") or Escape close it. A selection
// click plays whenever a zoom gesture's own scale has moved more than 0.1 from the last click
// (the reference restarts at 1.0 with every gesture).
class ChatImageLightboxPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinScale = 0.6;
    static constexpr qreal kMaxScale = 5.0;
    static constexpr qreal kClickStep = 0.1;
    static constexpr int kFadeMs = 300;

    explicit ChatImageLightboxPage(const QUrl &imageUrl, QWidget *parent = nullptr);

    QUrl imageUrl() const { return mUrl; }
    NetworkImage *image() const { return mImage; }
    qreal scale() const { return mScale; }
    qreal zoomReference() const { return mZoomReference; }

    // A zoom gesture, as the touch or touchpad events report it: its start, then its scale
    // relative to the start with the number of pointers.
    void interactionStart();
    void interactionUpdate(qreal gestureScale, int pointerCount);
    void interactionEnd();

    // Plays the dismiss haptic, fades the page (and its barrier) out, then pops the route.
    void close();
    bool isClosing() const { return mClosing; }
    QVariantAnimation *fadeAnimation() const { return mFade; }
    qreal opacity() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QRectF imageRect() const;
    void finishClose();

    QUrl mUrl;
    NetworkImage *mImage;
    QWidget *mCloseButton;
    KitSpinner *mSpinner;
    QVariantAnimation *mFade;
    PhysicsTransformEffect *mFadeEffect;
    qreal mScale = 1.0;
    qreal mScaleAtStart = 1.0;
    qreal mZoomReference = 1.0;
    QPointF mPan;
    QPointF mPressPos;
    QPointF mPanAtPress;
    bool mPressOnImage = false;
    bool mDragged = false;
    bool mClosing = false;
    bool mFinished = false;
};

// Pushes the image viewer for imageUrl (never blank) on the root navigator; returns at once.
void openChatImageLightbox(QWidget *context, const QString &imageUrl);
// The route name of the viewer.
inline constexpr const char *kChatLightboxRoute = "chat_image_lightbox";
