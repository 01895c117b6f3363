#pragma once

#include "support/support_chat_message.h"

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class ChatMessageBubble;
class QVariantAnimation;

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
