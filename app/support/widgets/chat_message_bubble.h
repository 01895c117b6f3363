#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <optional>

class ChatBubbleText;
class KitButton;
class NetworkImage;
class Pressable;

// One message: the user's own in the accent colour, others on the card surface; an optional
// image above an optional text. No time, sender or delivery state, no long-press actions.
//
// The image is a button named "Фото": a tap, Enter or Space opens it.
//
// Objects tests find: "chatBubbleImageButton" (around the image), "chatBubbleImage" (the NetworkImage), "chatBubbleImageLoading",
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
    Pressable *imageButton() const { return mImageButton; }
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
    Pressable *mImageButton = nullptr;
    NetworkImage *mImage = nullptr;
    QWidget *mImageLoading = nullptr;
    QWidget *mImageFailed = nullptr;
    ChatBubbleText *mTextLabel = nullptr;
    mutable std::optional<int> mTextWidth;
};
