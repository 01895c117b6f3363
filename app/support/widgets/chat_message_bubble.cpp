/*
 * Builds, measures and paints one chat bubble: a shadowed rounded shape with an optional image
 * block above an optional text. The constructor creates only the children the message needs, so a
 * null image, label or button pointer means that part is absent, and the methods test for it.
 * Loader changes go through syncImageState() and later text changes through syncShownText();
 * either way the geometry is invalidated and layoutContent() places the children again.
 * heightForWidth() and layoutContent() stack the same paddings, gaps and part heights separately,
 * so a change to one has to be matched in the other.
 */
#include "support/widgets/chat_message_bubble.h"

#include "support/widgets/chat_bubble_text.h"
#include "support/widgets/chat_haptics.h"
#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/images/network_image.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>

namespace {

constexpr int kChatBubblePadH = 14;
constexpr int kChatBubblePadV = 10;
constexpr int kChatBubbleGap = 8;       // between image and text
constexpr int kChatBubbleShadowPad = 8; // room for the shadow around the shape
constexpr int kChatImageRadius = 14;
constexpr int kChatImageFailedHeight = 36;

} // namespace

ChatMessageBubble::ChatMessageBubble(bool fromUser, const QString &text, const std::optional<QString> &imageUrl,
                                     QWidget *parent)
    : QWidget(parent), mFromUser(fromUser), mText(text) {
    setObjectName(QStringLiteral("chatBubble"));
    repaintOnThemeChange(this);
    // An empty address is treated like no address: the image members stay null and the bubble is
    // laid out as text only.
    if (imageUrl && !imageUrl->isEmpty()) {
        // The server's address as it is: the loader takes http and https only and sends no
        // credentials, so a file:, qrc: or data: address fails instead of reading local data.
        mImageUrl = QUrl(*imageUrl);
        mImageButton = new Pressable(this);
        mImageButton->setObjectName(QStringLiteral("chatBubbleImageButton"));
        mImageButton->setAccessibleName(QStringLiteral("Фото"));
        mImageButton->setCursor(Qt::PointingHandCursor);
        connect(mImageButton, &Pressable::clicked, this, [this] {
            chatHaptic("AppHaptics.characterWallBeyond", AppHaptics::characterWallBeyond());
            Q_EMIT imageTapped(mImageUrl);
        });
        // The image takes no mouse: its presses go to the button around it.
        mImage = new NetworkImage(mImageButton);
        mImage->setObjectName(QStringLiteral("chatBubbleImage"));
        mImage->setFit(NetworkImage::Fit::Cover);
        mImage->setCornerRadius(kChatImageRadius);

        mImageLoading = new QWidget(this);
        mImageLoading->setObjectName(QStringLiteral("chatBubbleImageLoading"));
        auto *spinner = new KitSpinner(18, fromUser ? KitColorRef(QColor(255, 255, 255, 128)) : KitColorRef(KitColor::TextTertiary));
        spinner->setStrokeWidth(2);
        auto *loadingLayout = new QHBoxLayout(mImageLoading);
        // The layout is already installed on mImageLoading, so adding the spinner also makes that
        // widget its parent and owner.
        loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);

        mImageFailed = new QWidget(this);
        mImageFailed->setObjectName(QStringLiteral("chatBubbleImageFailed"));
        const KitColorRef failColour = fromUser ? KitColorRef(QColor(255, 255, 255, 178)) : KitColorRef(KitColor::Error);
        auto *icon = new KitIcon(0, 18, failColour);
        icon->setMaterialIcon(AppIcon::Material::BrokenImage);
        auto *failText = new KitLabel(QStringLiteral("Не удалось загрузить"),
                                      KitLabel::style(AppTypography::font(FontRole::Text, 13), failColour));
        auto *failLayout = new QHBoxLayout(mImageFailed);
        failLayout->setContentsMargins(0, 0, 0, 0);
        failLayout->setSpacing(6);
        failLayout->addWidget(icon);
        failLayout->addWidget(failText, 1);

        // Connected before setUrl(), so a state change during that call is not missed. The direct
        // syncImageState() below sets the first visibility even if no signal comes.
        connect(mImage, &NetworkImage::stateChanged, this, [this] { syncImageState(); });
        mImage->setUrl(mImageUrl);
        syncImageState();
    }
    if (!text.isEmpty()) {
        // The test is strict: 2000 UTF-16 units still get the 1.4 line height, 2001 do not.
        const bool longText = text.size() > kPlainTextFrom;
        mTextLabel = new ChatBubbleText(fromUser, longText ? std::nullopt : std::optional<qreal>(1.4), this);
        // The button is created here or not at all, which is why retext() turns down texts longer
        // than one step.
        if (text.size() > kShownTextStep) {
            mMoreButton = new KitButton(QStringLiteral("Показать ещё"), KitButton::Variant::Text, this);
            mMoreButton->setObjectName(QStringLiteral("chatBubbleMore"));
            mMoreButton->setButtonSize(KitButton::Size::Small);
            if (fromUser)
                mMoreButton->setLabelColor(KitColor::OnAccent);
            connect(mMoreButton, &KitButton::clicked, this, &ChatMessageBubble::showMoreText);
        }
        // Runs after the button exists, because it sets the button's visibility as well as the
        // label's text.
        syncShownText();
    }
}

// Returns the whole text while it fits the limit, otherwise the part up to the limit plus an
// ellipsis. With the first limit of 20000, a text of 20000 units comes back unchanged. One of
// 20001 is cut to 20000 units, or to 19999 when the last of those would be the first half of a
// surrogate pair.
QString ChatMessageBubble::shownText() const {
    if (mText.size() <= mShownChars)
        return mText;
    qsizetype cut = mShownChars;
    if (cut > 0 && mText.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return mText.left(cut) + QChar(0x2026);
}

// Raises the limit by one step, 20000 to 40000 and so on. It may pass the end of the text, which
// shownText() takes as show everything. The text is synced before the layout because that decides
// whether the button still needs room.
void ChatMessageBubble::showMoreText() {
    mShownChars += kShownTextStep;
    syncShownText();
    updateGeometry();
    // The row places its bubble by hand, without a layout, so the row's own size has to be
    // invalidated here too.
    if (parentWidget())
        parentWidget()->updateGeometry();
    layoutContent();
}

// Accepts a message only if the children already built can show it, and changes nothing when it
// returns false. The length class has to match because the label's line height was fixed when it
// was constructed: 1500 to 1800 characters reuses the bubble, 1500 to 2500 does not.
bool ChatMessageBubble::retext(bool fromUser, const QString &text, const std::optional<QString> &imageUrl) {
    const bool longText = text.size() > kPlainTextFrom;
    if (fromUser != mFromUser || mImage || (imageUrl && !imageUrl->isEmpty()) || !mTextLabel || mMoreButton ||
        text.isEmpty() || text.size() > kShownTextStep || longText != (mText.size() > kPlainTextFrom))
        return false;
    mText = text;
    mShownChars = kShownTextStep;
    syncShownText();
    updateGeometry();
    layoutContent();
    return true;
}

void ChatMessageBubble::syncShownText() {
    // The cached width belongs to the previous text; sizeHint() would go on using it otherwise.
    mTextWidth.reset();
    if (!mTextLabel)
        return;
    mTextLabel->setText(shownText());
    if (mMoreButton)
        mMoreButton->setVisible(mText.size() > mShownChars);
}

bool ChatMessageBubble::imageLoading() const {
    return mImage && (mImage->state() == NetworkImage::State::Loading || mImage->state() == NetworkImage::State::Empty);
}

bool ChatMessageBubble::imageFailed() const { return mImage && mImage->state() == NetworkImage::State::Failed; }

void ChatMessageBubble::syncImageState() {
    if (!mImage)
        return;
    const bool failed = imageFailed();
    const bool loading = imageLoading();
    // One of the three widgets is visible at a time. The button is hidden until the image is
    // ready, so it cannot be clicked before that.
    mImageButton->setVisible(!failed && !loading);
    mImageLoading->setVisible(loading);
    mImageFailed->setVisible(failed);
    updateGeometry();
    layoutContent();
}

int ChatMessageBubble::imageHeightFor(int contentWidth) const {
    if (!mImage)
        return 0;
    if (imageFailed())
        return kChatImageFailedHeight;
    if (imageLoading())
        return kImageLoadingHeight;
    const QImage img = mImage->image();
    if (img.isNull() || img.width() <= 0)
        return kImageLoadingHeight;
    // Keeps the image's proportions up to the height limit: at a width of 300, a 1200 x 600 image
    // gets 150, while a 600 x 1200 one would need 600 and is capped at 240.
    return std::min(kImageMaxHeight, int(std::ceil(qreal(contentWidth) * img.height() / img.width())));
}

int ChatMessageBubble::heightForWidth(int width) const {
    // Shadow and padding take 2 * 8 + 2 * 14 = 44 of the width, so 300 leaves 256. The lower bound
    // of 1 keeps the measuring width positive in a very narrow row.
    const int contentWidth = std::max(1, width - 2 * kChatBubbleShadowPad - 2 * kChatBubblePadH);
    int h = 2 * kChatBubblePadV;
    const int imageH = imageHeightFor(contentWidth);
    h += imageH;
    if (mTextLabel) {
        if (imageH > 0)
            h += kChatBubbleGap;
        h += mTextLabel->heightForWidth(contentWidth);
    }
    // isHidden() is false after setVisible(true) even while the bubble itself is not on screen
    // yet; isVisible() would leave the button out of the height measured before the first show.
    if (mMoreButton && !mMoreButton->isHidden())
        h += mMoreButton->sizeHint().height();
    return h + 2 * kChatBubbleShadowPad;
}

QSize ChatMessageBubble::sizeHint() const {
    // Wide as the text wants (an image takes all the room it is given).
    const int contentWidth = mImage ? QWIDGETSIZE_MAX / 4 : textWidth();
    const int w = contentWidth + 2 * kChatBubblePadH + 2 * kChatBubbleShadowPad;
    return {w, heightForWidth(std::min(w, 600))};
}

// Kept until the text shown changes: the row asks for it at every frame of its slide.
int ChatMessageBubble::textWidth() const {
    if (mTextWidth)
        return *mTextWidth;
    int contentWidth = 0;
    if (mTextLabel) {
        // The widest line decides, and no line is wider than the widest bubble: a line of a long
        // text is measured only up to what that width can show.
        const QFontMetrics fm(mTextLabel->font());
        // Half the average character width stands for a narrow character: an average of 8 gives
        // 600 / 4 + 1 = 151 characters per line. The inner bound of 1 prevents a division by zero.
        const qsizetype enough = 600 / std::max(1, fm.averageCharWidth() / 2) + 1;
        const QString shown = shownText();
        for (qsizetype from = 0; from <= shown.size() && contentWidth < 600;) {
            qsizetype to = shown.indexOf(QLatin1Char('\n'), from);
            if (to < 0)
                to = shown.size();
            contentWidth = std::max(contentWidth, fm.horizontalAdvance(shown.mid(from, std::min(to - from, enough))) + 2);
            from = to + 1;
        }
    }
    mTextWidth = contentWidth;
    return contentWidth;
}

void ChatMessageBubble::layoutContent() {
    const QRect content = rect().adjusted(kChatBubbleShadowPad + kChatBubblePadH, kChatBubbleShadowPad + kChatBubblePadV,
                                          -kChatBubbleShadowPad - kChatBubblePadH, -kChatBubbleShadowPad - kChatBubblePadV);
    int y = content.top();
    if (mImage) {
        const int imageH = imageHeightFor(content.width());
        const QRect area(content.left(), y, content.width(), imageH);
        mImageButton->setGeometry(area);
        // The image is a child of the button, so its rectangle starts at 0, 0 and not at the
        // area's position in the bubble.
        mImage->setGeometry(QRect(QPoint(0, 0), area.size()));
        mImageLoading->setGeometry(area);
        mImageFailed->setGeometry(area);
        y += imageH;
    }
    if (mTextLabel) {
        if (mImage)
            y += kChatBubbleGap;
        const int textH = mTextLabel->heightForWidth(content.width());
        mTextLabel->setGeometry(content.left(), y, content.width(), textH);
        y += textH;
    }
    if (mMoreButton && !mMoreButton->isHidden()) {
        const QSize more = mMoreButton->sizeHint();
        mMoreButton->setGeometry(content.left(), y, std::min(more.width(), content.width()), more.height());
    }
}

void ChatMessageBubble::resizeEvent(QResizeEvent *) { layoutContent(); }

void ChatMessageBubble::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(kChatBubbleShadowPad, kChatBubbleShadowPad, -kChatBubbleShadowPad,
                                                 -kChatBubbleShadowPad);
    const qreal r = kCornerRadius;
    const qreal rs = kSenderCornerRadius;
    // One corner has the small radius, and it is a different one for each side of the
    // conversation.
    const QPainterPath path = mFromUser ? roundedRectPath(shape, r, r, rs, r) : roundedRectPath(shape, r, r, r, rs);
    const QColor shadow = mFromUser ? withOpacity(palette.accent, 0.30) : QColor(0, 0, 0, 31);
    paintSoftShadow(p, shape, r, shadow, QPointF(0, 4), 10);
    p.fillPath(path, mFromUser ? palette.accent : palette.surface);
    if (!mFromUser) {
        p.setPen(QPen(withOpacity(palette.border, 0.5), 1));
        p.drawPath(path);
    }
}

#include "moc_chat_message_bubble.cpp"
