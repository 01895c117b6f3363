/*
 * Draws the Google and Apple sign-in pills and keeps them in the variant that suits the theme. The
 * base pill does the measuring and painting, and the two brand classes add only a logo, a label
 * and a set of colours. The row passes taps to its owner's callbacks unless it is busy. A theme
 * change goes through followTheme to setColors, which repaints a pill only if its colours differ.
 */
#include "accounts/widgets/oauth_brand_buttons.h"

#include "theme/app_theme_scope.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBrandRowGap = 12;
constexpr qreal kBrandLetterSpacing = 0.1;
constexpr qreal kBrandHoverWash = 0.06;
constexpr qreal kBrandPressWash = 0.12;

const QString kGoogleMarkResource = QStringLiteral(":/assets/branding/google_g_mark.svg");
const QString kAppleLogoResource = QStringLiteral(":/assets/branding/apple_logo.svg");

QFont brandPillFont(qreal pixelSize) {
    QFont font = AppFonts::brandFont(pixelSize, 500);
    // Absolute spacing is in pixels and doesn't shrink with the font, so a scaled-down label keeps
    // the same 0.1 between letters.
    font.setLetterSpacing(QFont::AbsoluteSpacing, kBrandLetterSpacing);
    return font;
}

} // namespace

// OAuthBrandPill

OAuthBrandPill::OAuthBrandPill(const QString &label, const QString &logoResource, QWidget *parent)
    : QAbstractButton(parent), mLogo(new QSvgRenderer(logoResource, this)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    repaintOnHover(this);
}

void OAuthBrandPill::setColors(const Colors &colors) {
    // followTheme sets the colours on every theme change, including those that leave the
    // brightness as it was; equal colours cost no repaint.
    if (mColors == colors)
        return;
    mColors = colors;
    update();
}

bool OAuthBrandPill::hasLogo() const { return mLogo->isValid(); }

QFont OAuthBrandPill::fullSizeFont() const { return brandPillFont(kLabelPixelSize); }

// The label gets the width less 48 for margins, logo and gap. In a pill 120 wide that is 72; a
// label measuring 90 at 14 px gives 14 × 72 / 90 = 11.2, so 11 px. An empty label returns early,
// which also avoids dividing by zero.
QFont OAuthBrandPill::labelFont() const {
    const QFont full = fullSizeFont();
    const qreal textWidth = QFontMetricsF(full).horizontalAdvance(text());
    const qreal room = width() - 2 * kSideMargin - kLogoSize - kLogoGap;
    if (textWidth <= room || textWidth <= 0)
        return full;
    // Whole pixel sizes only: round down so the smaller label surely fits.
    const qreal scaled = std::floor(kLabelPixelSize * std::max<qreal>(room, 0) / textWidth);
    // A font's pixel size must be above zero, so a pill with no room for text still gets 1.
    return brandPillFont(std::max<qreal>(scaled, 1));
}

QSize OAuthBrandPill::sizeHint() const {
    // Rounded up so that a pill at its hinted width has room for the whole label. Cutting 45.3 to
    // 45 would make labelFont choose a smaller size.
    const int textWidth = int(std::ceil(QFontMetricsF(fullSizeFont()).horizontalAdvance(text())));
    return QSize(2 * kSideMargin + kLogoSize + kLogoGap + textWidth, kHeight);
}

// Leaves out the gap and the label, so a layout may squeeze the pill to 40 wide; the label shrinks
// to allow it.
QSize OAuthBrandPill::minimumSizeHint() const { return QSize(2 * kSideMargin + kLogoSize, kHeight); }

void OAuthBrandPill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Moved in by half a pixel so the 1 px border runs along pixel centres and stays sharp. At a
    // height of 44 the box is 43 high and the radius 21.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    paintRoundedRect(p, box, radius, mColors.fill, mColors.border, 1);
    // The press wash stands in for the platform's ripple, clipped to the pill.
    if (isDown() || underMouse())
        paintRoundedWash(p, box, radius, withOpacity(mColors.label, isDown() ? kBrandPressWash : kBrandHoverWash));

    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    // Same sum as in labelFont, but not below zero, so the text rectangle can't get a negative
    // width.
    const qreal room = std::max<qreal>(0, width() - 2 * kSideMargin - kLogoSize - kLogoGap);
    const qreal textWidth = std::min(fm.horizontalAdvance(text()), room);
    const qreal content = kLogoSize + kLogoGap + textWidth;
    // Centres logo, gap and label as one group: in a pill 200 wide with a label of 48, the group
    // is 76 and starts at 62. The side margin is the lower limit when space is short.
    const qreal left = std::max<qreal>(kSideMargin, (width() - content) / 2);
    const qreal centreY = height() / 2.0;
    // Without a readable logo its place stays blank, and the label doesn't move.
    if (mLogo->isValid())
        mLogo->render(&p, QRectF(left, centreY - kLogoSize / 2.0, kLogoSize, kLogoSize));
    p.setFont(font);
    p.setPen(mColors.label);
    // Line height 20 around the vertical centre.
    p.drawText(QRectF(left + kLogoSize + kLogoGap, centreY - 10, textWidth + 1, 20), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

// GoogleSignInBrandButton

GoogleSignInBrandButton::GoogleSignInBrandButton(bool darkVariant, QWidget *parent)
    : OAuthBrandPill(QStringLiteral("Google"), kGoogleMarkResource, parent) {
    setObjectName(QStringLiteral("googleSignInButton"));
    setDarkVariant(darkVariant);
}

OAuthBrandPill::Colors GoogleSignInBrandButton::colorsFor(bool darkVariant) {
    if (darkVariant)
        return {QColor(0xFF131314), QColor(0xFF8E918F), QColor(0xFFE3E3E3)};
    return {QColor(Qt::white), QColor(0xFF747775), QColor(0xFF1F1F1F)};
}

// SignInWithAppleBrandButton

SignInWithAppleBrandButton::SignInWithAppleBrandButton(bool darkVariant, QWidget *parent)
    : OAuthBrandPill(QStringLiteral("Apple"), kAppleLogoResource, parent) {
    setObjectName(QStringLiteral("appleSignInButton"));
    setDarkVariant(darkVariant);
}

// The fill is black in both variants. The dark one has a grey border to set it off from a dark
// background; in the light one the border merges with the fill.
OAuthBrandPill::Colors SignInWithAppleBrandButton::colorsFor(bool darkVariant) {
    return {QColor(Qt::black), darkVariant ? QColor(0xFF8E918F) : QColor(Qt::black), QColor(Qt::white)};
}

// OAuthBrandButtons

OAuthBrandButtons::OAuthBrandButtons(std::function<void()> onGoogle, std::function<void()> onApple, QWidget *parent)
    : QWidget(parent), mOnGoogle(std::move(onGoogle)), mOnApple(std::move(onApple)),
      mGoogle(new GoogleSignInBrandButton), mApple(new SignInWithAppleBrandButton) {
    setObjectName(QStringLiteral("oauthBrandButtons"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kBrandRowGap);
    // Ignored widths and equal stretch: two equal halves whatever the labels measure.
    for (OAuthBrandPill *pill : {static_cast<OAuthBrandPill *>(mGoogle), static_cast<OAuthBrandPill *>(mApple)}) {
        // Replaces the Expanding policy from the pill's constructor, under which the label's width
        // would still count. A row 300 wide gives each pill (300 - 12) / 2 = 144.
        pill->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(pill, 1);
    }
    // Busy is checked at the tap, so setBusy works at once without touching the pills. The pill
    // still emits clicked while busy, and an empty callback is allowed.
    connect(mGoogle, &QAbstractButton::clicked, this, [this] {
        if (!mBusy && mOnGoogle)
            mOnGoogle();
    });
    connect(mApple, &QAbstractButton::clicked, this, [this] {
        if (!mBusy && mOnApple)
            mOnApple();
    });
    followTheme();
    new KitThemeWatch(this, [this] { followTheme(); });
}

void OAuthBrandButtons::followTheme() {
    const AppThemeScope *scope = AppThemeScope::maybeOf(this);
    // With no theme scope above the row, the light variants are used.
    const bool dark = scope && scope->brightness() == ThemeBrightness::Dark;
    mGoogle->setDarkVariant(dark);
    mApple->setDarkVariant(dark);
}

#include "moc_oauth_brand_buttons.cpp"
