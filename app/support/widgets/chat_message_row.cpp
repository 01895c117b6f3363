/*
 * Holds one message bubble at its side of the row and slides the user's own in from the right.
 * setMessage() binds a message; from then on animation ticks and resizes go through placeBubble(),
 * which combines the width from bubbleWidthFor() with the offset from slideOffset(). There is no
 * bubble before the first binding, and the sizing and placing methods allow for that.
 */
#include "support/widgets/chat_message_row.h"

#include "support/widgets/chat_message_bubble.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>

#include <algorithm>

ChatMessageRow::ChatMessageRow(QWidget *parent) : QWidget(parent), mSlide(new QVariantAnimation(this)) {
    mSlide->setStartValue(0.0);
    mSlide->setEndValue(1.0);
    mSlide->setDuration(kSlideMs);
    connect(mSlide, &QVariantAnimation::valueChanged, this, [this] { placeBubble(); });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChatMessageRow::setMessage(const SupportChatMessage &message) {
    setObjectName(QStringLiteral("cloud-") + message.id);
    // A slide still running for the previous message would otherwise carry on in the newly bound
    // row.
    mSlide->stop();
    // A list binds rows again as it scrolls or a conversation arrives: a bubble of text only
    // takes the new text instead of being built anew with its text view.
    if (!mBubble || !mBubble->retext(message.fromUser, message.text, message.imageUrl)) {
        delete mBubble;
        mBubble = new ChatMessageBubble(message.fromUser, message.text, message.imageUrl, this);
        connect(mBubble, &ChatMessageBubble::imageTapped, this, &ChatMessageRow::imageTapped);
        mBubble->show();
    }
    if (message.fromUser) {
        mSlide->setCurrentTime(0);
        mSlide->start();
    }
    updateGeometry();
    placeBubble();
}

qreal ChatMessageRow::slideOffset() const {
    if (!mBubble || !mBubble->fromUser() || mSlide->state() != QAbstractAnimation::Running)
        return 0;
    const qreal t = mSlide->currentValue().toReal();
    // The animation itself is linear and the easing is applied here: halfway through, the curve is
    // at 0.875, so 0.125 * 20 = 2.5 remains.
    return (1 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t)) * kSlideDistance;
}

int ChatMessageRow::bubbleWidthFor(int rowWidth) const {
    if (!mBubble)
        return 0;
    // The share is cut to whole pixels: a row of 360 gives 295.2, so at most 295. Shorter texts
    // keep their own hint.
    const int maxWidth = int(rowWidth * kMaxWidthShare);
    return std::min(maxWidth, mBubble->sizeHint().width());
}

int ChatMessageRow::heightForWidth(int width) const {
    return mBubble ? mBubble->heightForWidth(bubbleWidthFor(width)) + kGapBelow : kGapBelow;
}

QSize ChatMessageRow::sizeHint() const { return {360, heightForWidth(360)}; }

void ChatMessageRow::placeBubble() {
    if (!mBubble)
        return;
    const int w = bubbleWidthFor(width());
    const int h = mBubble->heightForWidth(w);
    // The shadow margin lets the bubble's edge meet the row's edge.
    const int x = mBubble->fromUser() ? width() - w + int(std::lround(slideOffset())) : 0;
    mBubble->setGeometry(x, 0, w, h);
}

void ChatMessageRow::resizeEvent(QResizeEvent *) { placeBubble(); }

#include "moc_chat_message_row.cpp"
