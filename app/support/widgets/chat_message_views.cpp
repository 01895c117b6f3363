/*
 * Implements the support chat's widgets: a read-only text view, the message bubble, the row that
 * slides it in, the send button, the dialog that confirms closing a ticket and the full-screen
 * image viewer. A message enters through ChatMessageRow::setMessage(), which refills or rebuilds a
 * bubble; heights are then worked out from a given width, from the text view up to the row. Image
 * taps leave the bubble and the row as signals. The dialog and the viewer are shown through the
 * navigator and end through Navigator::finish().
 */
#include "support/widgets/chat_message_views.h"
#include "widgets/kit/app_icon.h"

#include "haptics/app_haptics.h"
#include "haptics/haptic_feedback.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "utils/detach.h"
#include "widgets/kit/app_icons.h"
#include "widgets/kit/app_physics.h"
#include "widgets/kit/kit_buttons.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/kit_painting.h"
#include "widgets/kit/kit_text.h"
#include "widgets/kit/kit_theme.h"
#include "widgets/kit/modal_routes.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/network_image.h"
#include "widgets/kit/widget_guard.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlockFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kChatBubblePadH = 14;
constexpr int kChatBubblePadV = 10;
constexpr int kChatBubbleGap = 8;       // between image and text
constexpr int kChatBubbleShadowPad = 8; // room for the shadow around the shape
constexpr int kChatImageRadius = 14;
constexpr int kChatImageFailedHeight = 36;

// Raw impacts of the chat's own controls, only while the haptics switch is on; a platform that
// cannot play must not break the control.
void chatPlayImpact(HapticPulse pulse) {
    if (!AppHaptics::enabled())
        return;
    // A failure is logged and dropped here. The callers are event handlers and timer callbacks,
    // and Qt does not support exceptions passing through its event loop.
    try {
        HapticFeedback::instance().play(pulse);
    } catch (const std::exception &e) {
        qCWarning(lcKit).noquote() << "chat haptic failed:" << e.what();
    }
}

// Moves the pattern into a detached task and does not await it, so callers go straight on to emit
// their signal or end their route.
void chatHaptic(const char *label, QCoro::Task<> pattern) { detachTask(lcKit(), QString::fromLatin1(label), std::move(pattern)); }

QFont chatBubbleTextFont() {
    QFont font = AppTypography::font(FontRole::Text, 15, 400);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    return font;
}

} // namespace

// ---- ChatBubbleText ---------------------------------------------------------------------------

ChatBubbleText::ChatBubbleText(bool fromUser, std::optional<qreal> lineHeight, QWidget *parent)
    : QTextEdit(parent), mFromUser(fromUser), mLineHeight(lineHeight) {
    setObjectName(QStringLiteral("chatBubbleText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    // The bubble gives this view the full height from heightForWidth(), so there is nothing to
    // scroll, and a bar would take width away from the wrapping that was measured.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    // Without a margin the document's size is the text's size, so the bubble's padding is the only
    // space around it.
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    new KitThemeWatch(this, [this] { restyle(); });
    // The direct call sets the first font and colours; the watch above is there for later theme
    // changes.
    restyle();
}

void ChatBubbleText::setText(const QString &text) {
    mText = text;
    // Plain text: spaces, tabs and line breaks stay as they were typed.
    setPlainText(text);
    // Has to follow setPlainText(), which replaces the paragraphs and with them the line height
    // they had.
    applyLineHeight();
    // The cached heights were measured with the old text.
    mHeights.clear();
    updateGeometry();
}

void ChatBubbleText::applyLineHeight() {
    // No line height was asked for: the paragraphs keep the default format, as the bubble wants
    // for long texts.
    if (!mLineHeight)
        return;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    // The proportional height is a percentage, so 1.4 becomes 140.
    format.setLineHeight(*mLineHeight * 100, QTextBlockFormat::ProportionalHeight);
    // Merging sets only the line height and leaves the other paragraph properties alone.
    all.mergeBlockFormat(format);
}

// Sets the text's font and colour for the current theme. setFont() and setPalette() send change
// events and cause a new layout, so each is called only when something really differs.
void ChatBubbleText::restyle() {
    const QColor colour = mFromUser ? QColor(Qt::white) : AppPalette::of(this).textPrimary;
    const QFont font = chatBubbleTextFont();
    if (this->font() != font)
        setFont(font);
    QPalette pal = palette();
    if (pal.color(QPalette::Text) != colour || pal.color(QPalette::Base) != Qt::transparent) {
        pal.setColor(QPalette::Text, colour);
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
    }
    // A new font changes how lines wrap, so no cached height can be kept.
    mHeights.clear();
    updateGeometry();
}

// Measures on a copy of the document, because setting a text width on the live one would rewrap
// what is on screen. Copying and laying out costs more the longer the text is, and the row asks
// again at each frame of a slide, so results are kept per width until setText() or restyle()
// clears them.
int ChatBubbleText::heightForWidth(int width) const {
    const auto cached = mHeights.constFind(width);
    if (cached != mHeights.constEnd())
        return *cached;
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    // The copy is given the widget's font explicitly, so that it is measured with the font that is
    // drawn.
    measured->setDefaultFont(font());
    // A width of zero or less is measured as 1, since a negative text width would mean no wrapping
    // at all.
    measured->setTextWidth(std::max(1, width));
    const int h = int(std::ceil(measured->size().height()));
    mHeights.insert(width, h);
    return h;
}

// Follows the width the view has now, so the hint changes with its geometry. The bubble does not
// rely on it and asks heightForWidth() directly.
QSize ChatBubbleText::sizeHint() const { return {width(), heightForWidth(width())}; }

// Read-only, yet a text edit whose text is selectable takes an input method's text in place of
// the selection: a bubble shows the message as it was sent.
void ChatBubbleText::inputMethodEvent(QInputMethodEvent *event) { event->ignore(); }

// Any width does: a word wider than the bubble breaks inside.
QSize ChatBubbleText::minimumSizeHint() const { return {QFontMetrics(font()).averageCharWidth(), 0}; }

// ---- ChatMessageBubble ----------------------------------------------------------------------

ChatMessageBubble::ChatMessageBubble(bool fromUser, const QString &text, const std::optional<QString> &imageUrl,
                                     QWidget *parent)
    : QWidget(parent), mFromUser(fromUser), mText(text) {
    setObjectName(QStringLiteral("chatBubble"));
    repaintOnThemeChange(this);
    // nullopt and an empty string both mean no image; the image, loading and failed widgets then
    // stay null, and the sizing code counts no height for them.
    if (imageUrl && !imageUrl->isEmpty()) {
        // The server's address as it is: the loader takes http and https only and sends no
        // credentials, so a file:, qrc: or data: address fails instead of reading local data.
        mImageUrl = QUrl(*imageUrl);
        mImage = new NetworkImage(this);
        mImage->setObjectName(QStringLiteral("chatBubbleImage"));
        mImage->setFit(NetworkImage::Fit::Cover);
        mImage->setCornerRadius(kChatImageRadius);
        mImage->setCursor(Qt::PointingHandCursor);
        // Clicks on the image are picked up in eventFilter(), which sends imageTapped().
        mImage->installEventFilter(this);

        mImageLoading = new QWidget(this);
        mImageLoading->setObjectName(QStringLiteral("chatBubbleImageLoading"));
        auto *spinner = new KitSpinner(18, fromUser ? KitColorRef(QColor(255, 255, 255, 128)) : KitColorRef(KitColor::TextTertiary));
        spinner->setStrokeWidth(2);
        auto *loadingLayout = new QHBoxLayout(mImageLoading);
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

        // The order matters: the handler is in place before the address is set, and the explicit
        // sync afterwards fixes the visibility for whatever state the loader is in by then.
        connect(mImage, &NetworkImage::stateChanged, this, [this] { syncImageState(); });
        mImage->setUrl(mImageUrl);
        syncImageState();
    }
    if (!text.isEmpty()) {
        const bool longText = text.size() > kPlainTextFrom;
        // The line height is chosen once, from the full length of the text and not from the part
        // shown. A bubble whose text crosses the limit therefore needs a new label, and retext()
        // checks for that.
        mTextLabel = new ChatBubbleText(fromUser, longText ? std::nullopt : std::optional<qreal>(1.4), this);
        // Exactly 20000 characters fit in one step and get no button; 20001 do.
        if (text.size() > kShownTextStep) {
            mMoreButton = new KitButton(QStringLiteral("Показать ещё"), KitButton::Variant::Text, this);
            mMoreButton->setObjectName(QStringLiteral("chatBubbleMore"));
            mMoreButton->setButtonSize(KitButton::Size::Small);
            if (fromUser)
                mMoreButton->setLabelColor(KitColor::OnAccent);
            connect(mMoreButton, &KitButton::clicked, this, &ChatMessageBubble::showMoreText);
        }
        syncShownText();
    }
}

// Gives the label its text for the current limit. After one click the limit is 40000: a text of
// 30000 comes back whole, without an ellipsis, and one of 50000 is cut at 40000 with the ellipsis
// added. A cut that would split a surrogate pair moves back by one unit.
QString ChatMessageBubble::shownText() const {
    if (mText.size() <= mShownChars)
        return mText;
    qsizetype cut = mShownChars;
    if (cut > 0 && mText.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return mText.left(cut) + QChar(0x2026);
}

// Adds one step to the limit, then updates the text, the size and the positions in that order. The
// new height can only be computed once the label has the longer text and the button knows whether
// it is still needed.
void ChatMessageBubble::showMoreText() {
    mShownChars += kShownTextStep;
    syncShownText();
    updateGeometry();
    // The row's height comes from this bubble, but no layout links the two, so the parent has to
    // be told separately.
    if (parentWidget())
        parentWidget()->updateGeometry();
    // Needed even if the bubble's size stays the same, when no resize event would move the
    // children.
    layoutContent();
}

// Refills this bubble with another message and returns true, or returns false before touching any
// member. It refuses whatever would need different children: the other side's colours, an image
// before or now, a missing label, an existing or needed button, or a text on the other side of the
// 2000 character limit.
bool ChatMessageBubble::retext(bool fromUser, const QString &text, const std::optional<QString> &imageUrl) {
    const bool longText = text.size() > kPlainTextFrom;
    if (fromUser != mFromUser || mImage || (imageUrl && !imageUrl->isEmpty()) || !mTextLabel || mMoreButton ||
        text.isEmpty() || text.size() > kShownTextStep || longText != (mText.size() > kPlainTextFrom))
        return false;
    mText = text;
    // Back to one step. The new text is no longer than that, so it is shown whole.
    mShownChars = kShownTextStep;
    syncShownText();
    updateGeometry();
    layoutContent();
    return true;
}

void ChatMessageBubble::syncShownText() {
    // sizeHint() reads this cache through textWidth(), so it has to go whenever the text shown may
    // have changed.
    mTextWidth.reset();
    if (!mTextLabel)
        return;
    mTextLabel->setText(shownText());
    // Hides the button once the limit covers the text; from then on the height and the layout
    // leave it out.
    if (mMoreButton)
        mMoreButton->setVisible(mText.size() > mShownChars);
}

bool ChatMessageBubble::imageLoading() const {
    // Empty counts as loading too, so the spinner also shows while the loader has no result and no
    // failure.
    return mImage && (mImage->state() == NetworkImage::State::Loading || mImage->state() == NetworkImage::State::Empty);
}

bool ChatMessageBubble::imageFailed() const { return mImage && mImage->state() == NetworkImage::State::Failed; }

// Shows the widget that matches the loader's state and hides the other two. The states have
// different heights (36 failed, 150 loading, up to 240 ready), so the size is invalidated and the
// children are placed again, the text below included.
void ChatMessageBubble::syncImageState() {
    if (!mImage)
        return;
    const bool failed = imageFailed();
    const bool loading = imageLoading();
    mImage->setVisible(!failed && !loading);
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
    // A picture without usable dimensions keeps the loading height, which also avoids dividing by
    // a width of zero.
    if (img.isNull() || img.width() <= 0)
        return kImageLoadingHeight;
    // Scales the height with the width and rounds up: a 400 x 300 image at a width of 200 gets
    // 150. Tall images stop at 240.
    return std::min(kImageMaxHeight, int(std::ceil(qreal(contentWidth) * img.height() / img.width())));
}

// Adds up the shadow room, padding, image, gap, text and button for a given outer width. A width
// of 244 leaves 200 for the content; a text 21 high then gives 20 + 21 + 16 = 57. layoutContent()
// has to place the parts with the same numbers, or the last one would be cut off.
int ChatMessageBubble::heightForWidth(int width) const {
    const int contentWidth = std::max(1, width - 2 * kChatBubbleShadowPad - 2 * kChatBubblePadH);
    int h = 2 * kChatBubblePadV;
    const int imageH = imageHeightFor(contentWidth);
    h += imageH;
    if (mTextLabel) {
        if (imageH > 0)
            h += kChatBubbleGap;
        h += mTextLabel->heightForWidth(contentWidth);
    }
    if (mMoreButton && !mMoreButton->isHidden())
        h += mMoreButton->sizeHint().height();
    return h + 2 * kChatBubbleShadowPad;
}

QSize ChatMessageBubble::sizeHint() const {
    // Wide as the text wants (an image takes all the room it is given).
    const int contentWidth = mImage ? QWIDGETSIZE_MAX / 4 : textWidth();
    const int w = contentWidth + 2 * kChatBubblePadH + 2 * kChatBubbleShadowPad;
    // The height is measured at 600 at most, so the huge hint of an image bubble is not used as a
    // measuring width.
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
        // Limits how much of a line is measured. An average width of 10 gives 600 / 5 + 1 = 121
        // characters, so a paragraph of many thousands costs no more than a short one.
        const qsizetype enough = 600 / std::max(1, fm.averageCharWidth() / 2) + 1;
        const QString shown = shownText();
        // Stops as soon as one line reaches 600, since a wider one would change nothing. The <=
        // lets an empty last line have its turn; after the last line, from is past the end and the
        // loop ends.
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

// Places the children from top to bottom inside the shadow room and padding. The image, its
// spinner and its failure note get the same rectangle because only one of them is visible.
void ChatMessageBubble::layoutContent() {
    const QRect content = rect().adjusted(kChatBubbleShadowPad + kChatBubblePadH, kChatBubbleShadowPad + kChatBubblePadV,
                                          -kChatBubbleShadowPad - kChatBubblePadH, -kChatBubbleShadowPad - kChatBubblePadV);
    int y = content.top();
    if (mImage) {
        const int imageH = imageHeightFor(content.width());
        const QRect area(content.left(), y, content.width(), imageH);
        mImage->setGeometry(area);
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

// Turns a left release on the image into imageTapped(). The pressed widget keeps receiving the
// mouse until release, so the position is checked: dragging off the image before letting go
// cancels the tap. Returning true keeps a handled release from the image; other events take the
// normal path.
bool ChatMessageBubble::eventFilter(QObject *watched, QEvent *event) {
    if (watched == mImage && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && mImage->rect().contains(me->position().toPoint())) {
            chatHaptic("AppHaptics.characterWallBeyond", AppHaptics::characterWallBeyond());
            Q_EMIT imageTapped(mImageUrl);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatMessageBubble::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(kChatBubbleShadowPad, kChatBubbleShadowPad, -kChatBubbleShadowPad,
                                                 -kChatBubbleShadowPad);
    const qreal r = kCornerRadius;
    const qreal rs = kSenderCornerRadius;
    const QPainterPath path = mFromUser ? roundedRectPath(shape, r, r, rs, r) : roundedRectPath(shape, r, r, r, rs);
    const QColor shadow = mFromUser ? withOpacity(palette.accent, 0.30) : QColor(0, 0, 0, 31);
    // The shadow is drawn first and the fill covers its inner part. It lies 4 lower than the shape
    // and is softened by 10, which the 8 of free room around the shape is there for.
    paintSoftShadow(p, shape, r, shadow, QPointF(0, 4), 10);
    p.fillPath(path, mFromUser ? palette.accent : palette.surface);
    // Only the other side's bubbles have an outline; the accent fill does without one.
    if (!mFromUser) {
        p.setPen(QPen(withOpacity(palette.border, 0.5), 1));
        p.drawPath(path);
    }
}

// ---- ChatMessageRow -------------------------------------------------------------------------

ChatMessageRow::ChatMessageRow(QWidget *parent) : QWidget(parent), mSlide(new QVariantAnimation(this)) {
    // Progress runs linearly from 0 to 1. The value is not used as a position: placeBubble() asks
    // slideOffset(), which applies the easing.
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
    // Stopped before the bubble is changed, so the old slide cannot go on moving the new message.
    mSlide->stop();
    // A list binds rows again as it scrolls or a conversation arrives: a bubble of text only
    // takes the new text instead of being built anew with its text view.
    if (!mBubble || !mBubble->retext(message.fromUser, message.text, message.imageUrl)) {
        // The old bubble goes at once, with its children and its connection to this row, so two
        // bubbles never lie in one row.
        delete mBubble;
        mBubble = new ChatMessageBubble(message.fromUser, message.text, message.imageUrl, this);
        connect(mBubble, &ChatMessageBubble::imageTapped, this, &ChatMessageRow::imageTapped);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        mBubble->show();
    }
    if (message.fromUser) {
        // Rewinds first, so a row bound again plays the slide from its beginning.
        mSlide->setCurrentTime(0);
        mSlide->start();
    }
    updateGeometry();
    // Messages from the other side start no animation, so the bubble has to be placed here as
    // well.
    placeBubble();
}

// Only a running slide of the user's own bubble has an offset. A slide that was stopped halfway
// counts as at rest, so the bubble does not stay displaced.
qreal ChatMessageRow::slideOffset() const {
    if (!mBubble || !mBubble->fromUser() || mSlide->state() != QAbstractAnimation::Running)
        return 0;
    const qreal t = mSlide->currentValue().toReal();
    // A quarter of the way through, the curve is at 1 - 0.75 * 0.75 * 0.75 = 0.578, which leaves
    // 0.422 * 20, about 8.4, to go.
    return (1 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t)) * kSlideDistance;
}

int ChatMessageRow::bubbleWidthFor(int rowWidth) const {
    if (!mBubble)
        return 0;
    // Truncated, so a row of 375 allows 307 and not 307.5. The bubble gets its own hint where that
    // is smaller.
    const int maxWidth = int(rowWidth * kMaxWidthShare);
    return std::min(maxWidth, mBubble->sizeHint().width());
}

int ChatMessageRow::heightForWidth(int width) const {
    // A row without a bubble still takes the gap of 10.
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

// ---- SpringSendButton -----------------------------------------------------------------------

SpringSendButton::SpringSendButton(QWidget *parent) : QWidget(parent), mBreath(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("chatSendButton"));
    setAccessibleName(QStringLiteral("Отправить"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    repaintOnThemeChange(this);
    // Out and back, 600 ms each way, for as long as the press holds.
    mBreath->setStartValue(0.0);
    // One cycle holds both directions: the value rises to 1 at the middle and is back at 0 at the
    // end, so the endless repetition has no jump.
    mBreath->setKeyValueAt(0.5, 1.0);
    mBreath->setEndValue(0.0);
    mBreath->setDuration(2 * kBreathMs);
    mBreath->setLoopCount(-1);
    connect(mBreath, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

SpringSendButton::~SpringSendButton() {
    // Timers for a hold or a charge may still be pending when the button goes.
    AppClock::cancel(mLongPressTimer);
    AppClock::cancel(mChargeTimer);
}

// Leaves 8 on each side of the resting circle, for its growth while held and for part of the
// shadow.
QSize SpringSendButton::sizeHint() const { return {kDiameter + 16, kDiameter + 16}; }

// Gives the circle's size factor: 1.0 without a hold, up to 1.06 during one and up to 1.15 once
// charged. Charged and at half breath it is 1 + 0.15 * 0.5 = 1.075.
qreal SpringSendButton::breathScale() const {
    if (!mPressed)
        return 1.0;
    const qreal v = mBreath->state() == QAbstractAnimation::Running ? mBreath->currentValue().toReal() : 0.0;
    return 1.0 + (mCharged ? 0.15 : 0.06) * v;
}

// mDown follows the left button itself, while mPressed is set only after the button was held for
// kLongPressMs. A press therefore starts just the timer, and the release decides which of the two
// it was.
void SpringSendButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    mDown = true;
    AppClock::cancel(mLongPressTimer);
    // The flag is checked again when the timer fires, so a press that has ended cannot turn into a
    // hold.
    mLongPressTimer = AppClock::singleShot(kLongPressMs, this, [this] {
        if (mDown)
            onLongPressStart();
    });
}

void SpringSendButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !mDown)
        return QWidget::mouseReleaseEvent(event);
    mDown = false;
    AppClock::cancel(mLongPressTimer);
    // A hold sends on release wherever the pointer is by then. A short press sends only if it is
    // released over the button.
    if (mPressed) {
        onLongPressEnd();
        return;
    }
    if (rect().contains(event->position().toPoint()))
        Q_EMIT sendRequested();
}

// Space and both Enter keys send immediately; holding and charging are for the mouse only.
void SpringSendButton::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT sendRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Starts the second stage of a press: the breathing, a medium impact and the timer that charges
// the button. It runs only from the press timer, and onLongPressEnd() undoes it.
void SpringSendButton::onLongPressStart() {
    mPressed = true;
    mBreath->start();
    update();
    chatPlayImpact(HapticPulse::MediumImpact);
    AppClock::cancel(mChargeTimer);
    QPointer<SpringSendButton> self(this);
    mChargeTimer = AppClock::singleShot(kChargeMs, this, [self] {
        // The guard pointer covers a button that is gone by then, and mPressed a hold that ended
        // first.
        if (!self || !self->mPressed)
            return;
        self->mCharged = true;
        self->update();
        chatPlayImpact(HapticPulse::HeavyImpact);
    });
}

void SpringSendButton::onLongPressEnd() {
    // Cancelled first, so the charge cannot arrive after the release. The flags are also reset
    // before the signal, so its receivers find the button at rest.
    AppClock::cancel(mChargeTimer);
    mPressed = false;
    mCharged = false;
    mBreath->stop();
    update();
    // The same signal as for a short press: charging changes the look and the feel, not what is
    // sent.
    Q_EMIT sendRequested();
}

void SpringSendButton::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = breathScale();
    const QPointF centre = QRectF(rect()).center();
    const qreal d = kDiameter * scale;
    // Sized around the centre, so the circle grows evenly to all sides. The glyph below keeps its
    // size of 18.
    const QRectF circle(centre.x() - d / 2, centre.y() - d / 2, d, d);
    QColor fill = palette.accent;
    if (mCharged)
        fill = withOpacity(fill, 0.9);
    const QColor shadow = withOpacity(palette.accent, mCharged ? 0.6 : 0.3);
    // Charged, the shadow starts from a circle 2 larger on each side and is stronger and softer,
    // like a glow.
    const QRectF shadowShape = mCharged ? circle.adjusted(-2, -2, 2, 2) : circle;
    paintSoftShadow(p, shadowShape, shadowShape.width() / 2, shadow, QPointF(0, 4), mCharged ? 20 : 12);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    const QRectF glyph(centre.x() - 9, centre.y() - 9, 18, 18);
    AppIcons::paintMaterial(p, glyph, AppIcon::Material::Send, Qt::white);
}

// ---- CloseTicketDialog ----------------------------------------------------------------------

namespace {

// The round badge above the dialog's title, a fixed 60 across, in the destructive colour at low
// opacity with the error glyph on it.
class ChatBadgeDisc : public QWidget {
public:
    explicit ChatBadgeDisc(QWidget *parent = nullptr) : QWidget(parent) {
        setFixedSize(60, 60);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor error = QColor::fromRgba(kDestructiveRed);
        p.setBrush(withOpacity(error, 0.10));
        p.setPen(QPen(withOpacity(error, 0.15), 1));
        // The inset of half a pixel puts the 1 wide outline fully inside the widget; on the edge
        // itself, half of it would be cut off.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // 16 + 28 + 16 = 60, so the glyph is centred in the disc.
        AppIcons::paintMaterial(p, QRectF(16, 16, 28, 28), AppIcon::Material::ErrorOutline, error);
    }
};

} // namespace

// Asks whether to close a ticket, and pops in when first shown. Each button plays its haptic,
// emits its signal and then ends the route with false or true, so the answer reaches both signal
// receivers and whoever awaits the route.
CloseTicketDialog::CloseTicketDialog(QWidget *parent) : QWidget(parent), mEnter(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("closeTicketDialog"));
    auto *effect = new PhysicsTransformEffect(this);
    // The widget takes ownership of the effect, so the pointer captured by the animation's handler
    // lives as long as the dialog.
    setGraphicsEffect(effect);
    mEnter->setStartValue(0.0);
    mEnter->setEndValue(1.0);
    mEnter->setDuration(kEnterMs);
    connect(mEnter, &QVariantAnimation::valueChanged, this, [effect](const QVariant &v) {
        const qreal t = v.toReal();
        // OutBack runs past its end before settling, so the card grows from 0.8 to about 1.02 and
        // comes back to 1. The opacity uses a curve without overshoot, which keeps it within 0 to
        // 1.
        const qreal scale = 0.8 + 0.2 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(t);
        effect->setScale(scale, scale);
        effect->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
    });
    repaintOnThemeChange(this);
    auto *column = new QVBoxLayout(this);
    // Each margin is the card's inner padding plus the room left for the shadow: 24 at the sides,
    // 20 above, 44 below. paintEvent() insets the card by the same room, so the two have to be
    // changed together.
    column->setContentsMargins(24 + 24, 28 + 20, 24 + 24, 24 + 44); // shadow room around the card
    column->setSpacing(0);
    column->addWidget(new ChatBadgeDisc, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *title = new KitLabel(QStringLiteral("Закрыть тикет?"),
                               KitLabel::style(FontRole::Display, 20, 700, KitColor::TextPrimary));
    title->setObjectName(QStringLiteral("closeTicketTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(8);
    auto *text = new KitLabel(QStringLiteral("Новые сообщения в этом обращении станут недоступны."),
                              KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary, 1.45));
    text->setObjectName(QStringLiteral("closeTicketText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addSpacing(24);

    auto *cancel = new KitButton(QStringLiteral("Отмена"), KitButton::Variant::Outlined);
    cancel->setObjectName(QStringLiteral("closeTicketCancel"));
    cancel->setLabelColor(KitColor::TextSecondary);
    auto *confirm = new KitButton(QStringLiteral("Закрыть"), KitButton::Variant::Filled);
    confirm->setObjectName(QStringLiteral("closeTicketConfirm"));
    confirm->setFillColor(KitColorRef(QColor::fromRgba(kDestructiveRed)));
    for (KitButton *b : {cancel, confirm})
        b->setFixedHeight(52);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    column->addLayout(buttons);

    connect(cancel, &QAbstractButton::clicked, this, [this] {
        chatHaptic("AppHaptics.uiDismissTap", AppHaptics::uiDismissTap());
        // Emitted before the route is ended, while the dialog is still in place.
        Q_EMIT cancelled();
        Navigator::finish(this, false);
    });
    connect(confirm, &QAbstractButton::clicked, this, [this] {
        chatHaptic("AppHaptics.uiDestructiveConfirmTap", AppHaptics::uiDestructiveConfirmTap());
        Q_EMIT confirmed();
        Navigator::finish(this, true);
    });
}

// Plays the entrance on the first show only: once it has run, the animation's time stays at its
// end, so showing the dialog again does not repeat it.
void CloseTicketDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (mEnter->state() != QAbstractAnimation::Running && mEnter->currentTime() == 0)
        mEnter->start();
}

void CloseTicketDialog::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The room below is the largest because the shadow is shifted down by 20.
    const QRectF card = QRectF(rect()).adjusted(24, 20, -24, -44);
    paintSoftShadow(p, card, 28, QColor(0, 0, 0, 153), QPointF(0, 20), 40);
    paintRoundedRect(p, card, 28, palette.surface, withOpacity(palette.border, 0.2), 1);
}

QSize CloseTicketDialog::sizeHint() const {
    const QSize hint = QWidget::sizeHint();
    // The preferred width only widens the hint. It sets no minimum, so a narrower place can still
    // shrink the dialog.
    return QSize(std::max(hint.width(), mPreferredWidth), hint.height());
}

// Shows the dialog and resumes with true only if closing was confirmed. The card's width is fixed
// at the time of the call, from the navigator's width then, or 320 where there is no navigator.
QCoro::Task<bool> showCloseTicketDialog(QWidget *context) {
    QPointer<QWidget> guardedContext(context);
    // A share of the place the card opens in (the shell's column, not the whole window); a
    // preferred width, not a minimum, so that it never sticks out of a narrow column.
    const Navigator *navigator = context ? Navigator::maybeOf(context) : nullptr;
    // A navigator 390 wide gives 319.8, cut to 319. The route is then allowed 319 + 48 = 367,
    // where 48 is the shadow room of 24 on both sides.
    const int width = navigator ? int(navigator->width() * 0.82) : 320;
    // Captures the width by value, since the content is built by a later call.
    ModalContent content = [width] {
        auto *dialog = new CloseTicketDialog;
        dialog->setPreferredWidth(width + 48);
        return dialog;
    };
    RouteOptions options;
    options.name = QString::fromLatin1(kCloseTicketDialogName);
    options.barrierColor = QColor(0, 0, 0, 153);
    options.barrierDismissible = true;
    // The dialog paints its own card, corners and shadow, so the route adds no surface of its own.
    options.surfaceColor = Qt::transparent;
    options.cornerRadius = 0;
    options.maxWidth = width + 48;
    const std::optional<bool> answer = co_await showDialog<bool>(context, std::move(content), std::move(options));
    // Dismissing by the barrier gives no answer, which counts as not confirmed.
    co_return answer.value_or(false);
}

// ---- ChatImageLightboxPage ------------------------------------------------------------------

namespace {
const QColor kChatLightboxBarrier(0, 0, 0, 224); // black at 88 %
} // namespace

// Builds the page invisible. The first show fades it in, close() fades it out with the same
// animation, and finishClose() then ends the route. mImage loads the picture, while paintEvent()
// draws it from mImage->image() at the current zoom and pan.
ChatImageLightboxPage::ChatImageLightboxPage(const QUrl &imageUrl, QWidget *parent)
    : QWidget(parent), mUrl(imageUrl), mImage(new NetworkImage(this)), mFade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("chatImageLightbox"));
    mFadeEffect = new PhysicsTransformEffect(this);
    // The routes beneath show through the barrier, which this page paints so that it fades too.
    mFadeEffect->setBackdropPainted(false);
    mFadeEffect->setOpacity(0.0);
    setGraphicsEffect(mFadeEffect);
    mFade->setStartValue(0.0);
    mFade->setEndValue(1.0);
    mFade->setDuration(kFadeMs);
    connect(mFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { mFadeEffect->setOpacity(v.toReal()); });
    connect(mFade, &QAbstractAnimation::finished, this, [this] {
        // The same signal also arrives at the end of the fade-in; only a fade that close() started
        // may end the page.
        if (mClosing)
            finishClose();
    });
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::StrongFocus);
    // The loader only: the page draws the image itself, scaled and panned.
    mImage->setObjectName(QStringLiteral("chatLightboxImage"));
    mImage->hide();
    mSpinner = new KitSpinner(24, KitColorRef(QColor(Qt::white)), this);
    mSpinner->setStrokeWidth(2);
    mSpinner->setObjectName(QStringLiteral("chatLightboxSpinner"));
    connect(mImage, &NetworkImage::stateChanged, this, [this] {
        const auto state = mImage->state();
        mSpinner->setVisible(state == NetworkImage::State::Loading || state == NetworkImage::State::Empty);
        update();
    });
    mImage->setUrl(imageUrl);
    // Reads the state directly as well, so the spinner is right even if setting the address sent
    // no signal.
    mSpinner->setVisible(mImage->state() == NetworkImage::State::Loading || mImage->state() == NetworkImage::State::Empty);

    auto *close = new KitIconButton(0, KitColorRef(QColor(Qt::white)), this);
    close->setMaterialIcon(AppIcon::Material::Close);
    close->setMetrics(44, 28);
    close->setToolTip(QStringLiteral("Закрыть"));
    close->setObjectName(QStringLiteral("chatLightboxClose"));
    connect(close, &QAbstractButton::clicked, this, &ChatImageLightboxPage::close);
    mCloseButton = close;
}

// Starts the fade-out once; further calls do nothing while it runs. It hides QWidget::close(),
// which is not virtual, so a call through a QWidget pointer gets Qt's own version instead.
void ChatImageLightboxPage::close() {
    if (mClosing)
        return;
    mClosing = true;
    chatHaptic("AppHaptics.uiDismissTap", AppHaptics::uiDismissTap());
    // Fade out from wherever the entrance got to; the route goes once the page is invisible.
    const qreal from = mFadeEffect->opacity();
    mFade->stop();
    // With nothing on screen to fade, the page ends at once and does not wait for an animation.
    if (from <= 0.0 || !isVisible()) {
        finishClose();
        return;
    }
    mFade->setStartValue(0.0);
    mFade->setEndValue(from);
    // The time shrinks with the opacity left, so the speed matches the fade-in: closing at 0.5
    // takes 150 ms. At least 1 ms keeps the animation from having no length.
    mFade->setDuration(std::max(1, int(kFadeMs * from)));
    // Running backwards goes from the end value, the opacity at this moment, down to 0, so the
    // page does not jump to full opacity first.
    mFade->setDirection(QAbstractAnimation::Backward);
    mFade->start();
}

qreal ChatImageLightboxPage::opacity() const { return mFadeEffect->opacity(); }

// Ends the page once, whether the fade finished or was skipped. If finish() returns false, the
// page disposes of itself.
void ChatImageLightboxPage::finishClose() {
    if (mFinished)
        return;
    mFinished = true;
    if (!Navigator::finish(this))
        disposeLater(this);
}

// Opens a zoom gesture. The scales that follow are relative to its start, so the present zoom is
// kept as the factor they are multiplied by, and the click reference returns to 1.
void ChatImageLightboxPage::interactionStart() {
    mZoomReference = 1.0;
    mScaleAtStart = mScale;
    chatHaptic("AppHaptics.characterWallBeyond", AppHaptics::characterWallBeyond());
}

void ChatImageLightboxPage::interactionUpdate(qreal gestureScale, int pointerCount) {
    if (pointerCount < 2)
        return;
    mScale = std::clamp(mScaleAtStart * gestureScale, kMinScale, kMaxScale);
    // Compares the gesture's own scale, before the limits, so clicks go on after the zoom has
    // reached its end. From 1.0, a scale of 1.05 is silent and 1.12 clicks; the next click then
    // comes above 1.22 or below 1.02.
    if (std::abs(gestureScale - mZoomReference) > kClickStep) {
        mZoomReference = gestureScale;
        chatPlayImpact(HapticPulse::SelectionClick);
    }
    update();
}

// Nothing is left to settle: the last update has already stored the zoom.
void ChatImageLightboxPage::interactionEnd() {}

// Computes where the image lies, for painting and for telling a press on it from one beside it. On
// a page of 440 x 340 the area is 400 x 300, and an 800 x 400 image fits as 400 x 200. At zoom 2
// and without a pan it covers 800 x 400 from -180, -30.
QRectF ChatImageLightboxPage::imageRect() const {
    const QImage img = mImage->image();
    const QRectF area = QRectF(rect()).adjusted(20, 20, -20, -20);
    if (img.isNull() || area.isEmpty())
        return {};
    const QSizeF fitted = QSizeF(img.size()).scaled(area.size(), Qt::KeepAspectRatio) * mScale;
    const QPointF centre = area.center() + mPan;
    return {centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(), fitted.height()};
}

// Handles the touchpad's zoom gesture and Escape before the usual dispatch, and leaves the rest to
// QWidget.
bool ChatImageLightboxPage::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        switch (g->gestureType()) {
        case Qt::BeginNativeGesture:
            interactionStart();
            mScaleAtStart = mScale;
            setProperty("chatGestureScale", 1.0);
            return true;
        case Qt::ZoomNativeGesture: {
            // Each zoom event brings only the change since the one before, so the factors are
            // multiplied up: two events of 0.1 give 1.1 and then 1.21. A dynamic property holds
            // the product between events and is set back to 1.0 when a gesture begins.
            const qreal acc = property("chatGestureScale").toReal() * (1.0 + g->value());
            setProperty("chatGestureScale", acc);
            interactionUpdate(acc, 2);
            return true;
        }
        case Qt::EndNativeGesture:
            interactionEnd();
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::event(event);
}

void ChatImageLightboxPage::wheelEvent(QWheelEvent *event) {
    if (!(event->modifiers() & Qt::ControlModifier))
        return QWidget::wheelEvent(event);
    // Each turn of the wheel is a small gesture of its own.
    const qreal steps = event->angleDelta().y() / 120.0;
    interactionStart();
    // Passed as two pointers, since interactionUpdate() ignores fewer.
    interactionUpdate(std::pow(1.15, steps), 2);
    interactionEnd();
    event->accept();
}

// Records where the press began, the pan at that time and whether it was on the image. The move
// and release handlers decide from these, so later movement cannot change what the press was aimed
// at.
void ChatImageLightboxPage::mousePressEvent(QMouseEvent *event) {
    mPressPos = event->position();
    mPanAtPress = mPan;
    mPressOnImage = imageRect().contains(event->position());
    mDragged = false;
}

void ChatImageLightboxPage::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || !mPressOnImage)
        return;
    const QPointF delta = event->position() - mPressPos;
    // Less than 4 of movement still counts as a tap. Once a drag has begun the limit no longer
    // applies, so the image follows even when it is moved back near its start.
    if (!mDragged && delta.manhattanLength() < 4)
        return;
    mDragged = true;
    // Always the pan at the press plus the whole distance since, so nothing builds up from step to
    // step.
    mPan = mPanAtPress + delta;
    update();
}

void ChatImageLightboxPage::mouseReleaseEvent(QMouseEvent *event) {
    // A tap beside the image closes; taps and drags on the image do not.
    if (!mPressOnImage && !mDragged && (event->position() - mPressPos).manhattanLength() < 4)
        close();
}

// Fades in on the first show only. After the fade the animation's time is no longer 0, and a page
// that is closing is not faded in again.
void ChatImageLightboxPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!mClosing && mFade->state() != QAbstractAnimation::Running && mFade->currentTime() == 0)
        mFade->start();
}

// Keeps the close button 4 from the top right corner and the spinner in the middle. Neither is in
// a layout, so they move only here.
void ChatImageLightboxPage::resizeEvent(QResizeEvent *) {
    mCloseButton->move(width() - mCloseButton->width() - 4, 4);
    mSpinner->move(width() / 2 - mSpinner->width() / 2, height() / 2 - mSpinner->height() / 2);
}

void ChatImageLightboxPage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The barrier is part of the page's own painting, under the image, so the fade effect covers
    // both together.
    p.fillRect(rect(), kChatLightboxBarrier);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    switch (mImage->state()) {
    case NetworkImage::State::Ready:
        p.drawImage(imageRect(), mImage->image());
        break;
    case NetworkImage::State::Failed:
        AppIcons::paintMaterial(p, QRectF(centre.x() - 24, centre.y() - 24, 48, 48), AppIcon::Material::BrokenImage,
                                QColor(255, 255, 255, 178));
        break;
    // While loading, only the barrier is painted; the spinner is a child widget on top of it.
    default:
        break;
    }
}

void openChatImageLightbox(QWidget *context, const QString &imageUrl) {
    Navigator *navigator = Navigator::maybeOf(context, true);
    // Nothing is opened without a navigator or for an address of blanks only, and the caller is
    // not told.
    if (!navigator || imageUrl.trimmed().isEmpty())
        return;
    RouteOptions options;
    options.name = QString::fromLatin1(kChatLightboxRoute);
    // The routes beneath have to stay painted, since they are seen through the translucent
    // barrier.
    options.opaque = false;
    // The page paints its barrier itself, so that it fades in and out with the page.
    options.barrierColor = QColor(Qt::transparent);
    auto *page = new ChatImageLightboxPage(QUrl(imageUrl));
    // The push is not awaited, so this function returns while the viewer is still open.
    detachTask(lcKit(), QStringLiteral("openChatImageLightbox"), navigator->push(page, std::move(options)));
}
