#include "vpn/widgets/vpn_shield_subscriptions_list.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "utils/app_clock.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtCore/QHashFunctions>

#include <algorithm>
#include <limits>
#include <utility>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsEffect>

namespace {
constexpr qreal kVpnCardRadius = 14;

QFont vpnFlagFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(18);
    return font;
}

KitIconButton *subHeaderButton(uint icon, const char *name) {
    auto *b = new KitIconButton(icon, vpnShieldColor(VpnRole::textSecondary));
    b->setObjectName(QString::fromUtf8(name));
    b->setMetrics(28, 16);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// VpnSubDot

VpnSubDot::VpnSubDot(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
}

void VpnSubDot::setActive(bool active) {
    mActive = active;
    update();
}

QColor VpnSubDot::dotColor() const {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    return mActive ? pal.accent : pal.textMuted;
}

void VpnSubDot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(width() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    if (mActive) {
        QRadialGradient glow(c, 7);
        const QColor line = VpnShieldPalette::of(this).accentLine;
        glow.setColorAt(0.5, line);
        glow.setColorAt(1, withOpacity(line, 0));
        p.setBrush(glow);
        p.drawEllipse(c, 7, 7);
    }
    p.setBrush(dotColor());
    p.drawEllipse(c, 4, 4);
}

// VpnSelectCircle

VpnSelectCircle::VpnSelectCircle(QWidget *parent) : QWidget(parent), mFade(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
    mFade->setDuration(kFadeMs);
    connect(mFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mDot = v.toReal();
        update();
    });
}

void VpnSelectCircle::setSelected(bool selected, bool animate) {
    if (!animate) {
        mFade->stop();
        mSelected = selected;
        mDot = selected ? 1 : 0;
        update();
        return;
    }
    if (selected == mSelected)
        return;
    mSelected = selected;
    mFade->stop();
    mFade->setStartValue(mDot);
    mFade->setEndValue(selected ? 1.0 : 0.0);
    mFade->start();
    update();
}

void VpnSelectCircle::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(width() / 2.0, height() / 2.0);
    p.setPen(QPen(mSelected ? pal.accent : pal.textMuted, 1.5));
    p.setBrush(mSelected ? QBrush(pal.accentSoft) : Qt::NoBrush);
    p.drawEllipse(c, 7.25, 7.25);
    if (mDot > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(pal.accent, mDot));
        p.drawEllipse(c, 3, 3);
    }
}

// VpnCardChevron

VpnCardChevron::VpnCardChevron(QWidget *parent) : QWidget(parent), mAnimation(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
    mAnimation->setDuration(kTurnMs);
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mTurn = v.toReal();
        update();
    });
}

void VpnCardChevron::setExpanded(bool expanded, bool animate) {
    if (!animate) {
        mAnimation->stop();
        mExpanded = expanded;
        mTurn = expanded ? 0.5 : 0;
        update();
        return;
    }
    if (expanded == mExpanded)
        return;
    mExpanded = expanded;
    mAnimation->stop();
    mAnimation->setStartValue(mTurn);
    mAnimation->setEndValue(expanded ? 0.5 : 0.0);
    mAnimation->start();
}

void VpnCardChevron::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(rect());
    p.translate(box.center());
    p.rotate(360 * mTurn);
    p.translate(-box.center());
    AppIcons::paint(p, box, AppIcon::ChevronDown, mExpanded ? pal.textSecondary : pal.textMuted);
}

// Flags

namespace {

// Flags drawn so far, by flag and screen scale: a handful of countries. A flag's emoji comes
// from a colour font whose glyph the font engine decodes from PNG at every measure and paint;
// drawn once and kept, a row of a long list shows it for the cost of a pixmap.
struct VpnFlagPixmaps {
    QHash<QString, QSize> sizes;
    QHash<QString, QPixmap> pixmaps;
};

VpnFlagPixmaps &vpnFlagPixmaps() {
    static VpnFlagPixmaps cache;
    return cache;
}

QSize vpnFlagSize(const QString &flag) {
    QHash<QString, QSize> &sizes = vpnFlagPixmaps().sizes;
    if (const auto it = sizes.constFind(flag); it != sizes.cend())
        return *it;
    const QFontMetrics metrics(vpnFlagFont());
    const QSize size(metrics.horizontalAdvance(flag), metrics.height());
    sizes.insert(flag, size);
    return size;
}

// Draws flag with its left edge at x, centred on the row's height.
void paintVpnFlag(QPainter &painter, const QWidget *row, const QString &flag, int x) {
    if (flag.isEmpty())
        return;
    const qreal scale = row->devicePixelRatioF();
    // The pen shows only where a font without colour glyphs stands in.
    const QColor pen = vpnShieldColor(VpnRole::textPrimary).resolve(AppPalette::of(row));
    const QString key = flag + QLatin1Char('@') + QString::number(scale) + pen.name(QColor::HexArgb);
    const QSize size = vpnFlagSize(flag);
    QHash<QString, QPixmap> &pixmaps = vpnFlagPixmaps().pixmaps;
    auto it = pixmaps.find(key);
    if (it == pixmaps.end()) {
        QPixmap pixmap((QSizeF(size) * scale).toSize());
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setFont(vpnFlagFont());
        p.setPen(pen);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, flag);
        p.end();
        it = pixmaps.insert(key, pixmap);
    }
    painter.drawPixmap(QPoint(x, (row->height() - size.height()) / 2), *it);
}

// A server row's faces; the colours are the theme's at paint time.
const KitTextStyle &vpnServerNameStyle() {
    static const KitTextStyle style = vpnShieldTextStyle(12, VpnRole::textPrimary, 600);
    return style;
}
const KitTextStyle &vpnServerProtocolStyle() {
    static const KitTextStyle style = vpnShieldMonoStyle(10, VpnRole::textMuted);
    return style;
}
QFont vpnPingFont() {
    static const QFont font = vpnShieldMonoFont(11);
    return font;
}
// A line of text as tall as the kit's one-line labels make it, so rows keep their old height.
int vpnLineHeight(const QFont &font) { return QFontMetrics(font).height() + 1; }

// The row's and the chip's measures, as their layouts had them.
constexpr int kServerPadX = 14;
constexpr int kServerPadY = 9;
constexpr int kServerGap = 10;
constexpr int kServerTextGap = 1;
constexpr int kServerMinTextWidth = 60;
constexpr int kCircleSide = 16;
constexpr int kChipPadX = 6;
constexpr int kChipPadY = 4;
constexpr int kChipGap = 4;
constexpr int kChipMark = 11;

} // namespace

// VpnPingChip

VpnPingChip::VpnPingChip(QWidget *parent) : Pressable(parent) {
    setObjectName(QStringLiteral("vpnPingChip"));
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
}

void VpnPingChip::setPing(const QString &text, VpnShieldPalette::Role colour, bool pinging) {
    if (text == mText && colour == mColour && pinging == mPinging)
        return;
    mText = text;
    mColour = colour;
    mPinging = pinging;
    if (pinging && !mSpinner) {
        mSpinner = new KitSpinner(kChipMark, vpnShieldColor(VpnRole::textSecondary), this);
        mSpinner->setObjectName(QStringLiteral("vpnPingSpinner"));
        mSpinner->setStrokeWidth(1.5);
        mSpinner->hide();
    }
    if (mSpinner) {
        placeSpinner();
        mSpinner->setVisible(pinging);
    }
    setAccessibleName(text);
    update();
}

void VpnPingChip::resizeEvent(QResizeEvent *event) {
    Pressable::resizeEvent(event);
    placeSpinner();
}

void VpnPingChip::placeSpinner() {
    if (mSpinner)
        mSpinner->setGeometry(kChipPadX, (height() - kChipMark) / 2, kChipMark, kChipMark);
}

QColor VpnPingChip::textColor() const { return vpnShieldColor(mColour).resolve(AppPalette::of(this)); }

bool VpnPingChip::spinnerShown() const { return mSpinner && !mSpinner->isHidden(); }

QSize VpnPingChip::sizeHint() const {
    const QFontMetrics metrics(vpnPingFont());
    return {kChipPadX + kChipMark + kChipGap + metrics.horizontalAdvance(mText) + kChipPadX,
            kChipPadY + std::max(kChipMark, vpnLineHeight(vpnPingFont())) + kChipPadY};
}

void VpnPingChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!mPinging) {
        const QRectF mark(kChipPadX, (height() - kChipMark) / 2.0, kChipMark, kChipMark);
        KitIcon::paintGlyph(p, mark, AppIcon::SignalBars, false, vpnShieldColor(VpnRole::textMuted).resolve(AppPalette::of(this)));
    }
    p.setFont(vpnPingFont());
    p.setPen(textColor());
    const int left = kChipPadX + kChipMark + kChipGap;
    p.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, mText);
}

// VpnServerRow

VpnServerRow::VpnServerRow(QWidget *parent)
    : Pressable(parent), mPingChip(new VpnPingChip(this)), mCircle(new VpnSelectCircle(this)) {
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
    mCircle->setObjectName(QStringLiteral("vpnSelectCircle"));
    connect(this, &Pressable::clicked, this, [this] { Q_EMIT selectRequested(mNode); });
    connect(mPingChip, &Pressable::clicked, this, [this] {
        if (!mBusy)
            Q_EMIT pingRequested(mNode);
    });
}

void VpnServerRow::setNode(const VpnProfile &node, bool selected, bool pinging, bool busy, bool lastInCard) {
    const bool sameNode = mNode.id == node.id;
    // A refresh brings the same nodes anew: a row that would show the same only takes the new one.
    if (sameNode && !node.id.isEmpty() && node.remarks == mNode.remarks && node.protocolLabel == mNode.protocolLabel &&
        node.delayMs == mNode.delayMs && selected == mSelected && lastInCard == mLast &&
        pinging == mPingChip->spinnerShown()) {
        mNode = node;
        setBusy(busy);
        return;
    }
    QString name = node.displayName();
    QString flag = VpnTabRules::flagFor(name);
    name.replace(QLatin1Char('\n'), QLatin1Char(' ')); // one line
    QString protocol = node.protocolLabel.value_or(QString()).trimmed().toLower();
    // The row draws its slice, flag and texts; its chip and mark repaint what they change. A
    // refresh that rebinds a screenful of unchanged rows then paints nothing.
    const bool changed = selected != mSelected || lastInCard != mLast || name != mName || flag != mFlagText ||
                         protocol != mProtocol;
    setBusy(busy);
    mNode = node;
    mLast = lastInCard;
    mSelected = selected;
    if (name != mName)
        setAccessibleName(name);
    if (protocol != mProtocol)
        setAccessibleDescription(protocol);
    mName = std::move(name);
    mFlagText = std::move(flag);
    mProtocol = std::move(protocol);
    if (pinging)
        mPingChip->setPing(QStringLiteral("…"), VpnRole::textSecondary, true);
    else
        mPingChip->setPing(VpnTabRules::pingText(node.delayMs), vpnPingRole(node.delayMs), false);
    // A chip of another width moves where the name is cut.
    const QRect chipWas = mPingChip->geometry();
    placeParts();
    mCircle->setSelected(selected, sameNode);
    if (changed || mPingChip->geometry() != chipWas)
        update();
}

void VpnServerRow::setBusy(bool busy) {
    if (busy != mBusy)
        mPingChip->setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    mBusy = busy;
}

QString VpnServerRow::pingText() const { return mPingChip->text(); }
bool VpnServerRow::pingSpinnerShown() const { return mPingChip->spinnerShown(); }
QColor VpnServerRow::pingColor() const { return mPingChip->textColor(); }

QSize VpnServerRow::sizeHint() const {
    const AppPalette &pal = AppPalette::of(this);
    const QFont name = vpnServerNameStyle()(pal).font;
    const QSize chip = mPingChip->sizeHint();
    const QSize flag = vpnFlagSize(mFlagText);
    // Every row keeps the protocol's line, so that rows of one list are one height.
    const int texts = vpnLineHeight(name) + kServerTextGap + vpnLineHeight(vpnServerProtocolStyle()(pal).font);
    const int tallest = std::max({texts, chip.height(), kCircleSide, flag.height()});
    return {textLeft() + QFontMetrics(name).horizontalAdvance(mName) + kServerGap + chip.width() + kServerGap + kCircleSide +
                kServerPadX,
            kServerPadY + tallest + kServerPadY};
}

QSize VpnServerRow::minimumSizeHint() const {
    const QSize chip = mPingChip->sizeHint();
    return {textLeft() + kServerMinTextWidth + kServerGap + chip.width() + kServerGap + kCircleSide + kServerPadX,
            sizeHint().height()};
}

void VpnServerRow::resizeEvent(QResizeEvent *event) {
    Pressable::resizeEvent(event);
    placeParts();
}

// The mark at the right edge, centred on the row's height; the chip before it, as tall as the
// row's content so that a tap a little above or below its text still pings.
void VpnServerRow::placeParts() {
    const int right = width() - kServerPadX;
    mCircle->setGeometry(right - kCircleSide, (height() - kCircleSide) / 2, kCircleSide, kCircleSide);
    const QSize chip = mPingChip->sizeHint();
    const int chipHeight = std::max(chip.height(), height() - 2 * kServerPadY);
    mPingChip->setGeometry(right - kCircleSide - kServerGap - chip.width(), (height() - chipHeight) / 2, chip.width(),
                           chipHeight);
}

int VpnServerRow::textLeft() const {
    const int flag = vpnFlagSize(mFlagText).width();
    return kServerPadX + flag + (flag > 0 ? kServerGap : 0);
}

QRect VpnServerRow::nameRect() const {
    const AppPalette &pal = AppPalette::of(this);
    const int nameHeight = vpnLineHeight(vpnServerNameStyle()(pal).font);
    const int protocolHeight = mProtocol.isEmpty() ? 0 : kServerTextGap + vpnLineHeight(vpnServerProtocolStyle()(pal).font);
    const int left = textLeft();
    const int right = mPingChip->x() - kServerGap;
    return {left, (height() - nameHeight - protocolHeight) / 2, std::max(0, right - left), nameHeight};
}

QString VpnServerRow::shownName() const {
    const QRect box = nameRect();
    return QFontMetrics(vpnServerNameStyle()(AppPalette::of(this)).font).elidedText(mName, Qt::ElideRight, box.width());
}

void VpnServerRow::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    paintVpnCardSlice(p, this, false, mLast, pal.surface);
    if (mSelected)
        paintVpnCardSlice(p, this, false, mLast, pal.selectedRow);
    p.fillRect(QRectF(1, 0, width() - 2, 1), pal.border);

    paintVpnFlag(p, this, mFlagText, kServerPadX);
    const AppPalette &app = AppPalette::of(this);
    const TextStyle name = vpnServerNameStyle()(app);
    const QRect nameBox = nameRect();
    p.setFont(name.font);
    p.setPen(name.color);
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName());
    if (!mProtocol.isEmpty()) {
        const TextStyle protocol = vpnServerProtocolStyle()(app);
        const QRect box(nameBox.left(), nameBox.bottom() + 1 + kServerTextGap, nameBox.width(), vpnLineHeight(protocol.font));
        p.setFont(protocol.font);
        p.setPen(protocol.color);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(protocol.font).elidedText(mProtocol, Qt::ElideRight, box.width()));
    }
}

// Card slices

void paintVpnCardSlice(QPainter &painter, const QWidget *row, bool top, bool last, const QColor &fill) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(row);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(row->rect());
    // The card's outline: a rounded rectangle reaching past the slice's open edges, clipped to it.
    const QRectF card = box.adjusted(0.5, top ? 0.5 : -kVpnCardRadius * 2, -0.5, last ? -0.5 : kVpnCardRadius * 2);
    QPainterPath shape;
    shape.addRoundedRect(card, kVpnCardRadius, kVpnCardRadius);
    painter.setClipRect(box);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(pal.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

// VpnSubCardHeader

VpnSubCardHeader::VpnSubCardHeader(QWidget *parent)
    : Pressable(parent), mDot(new VpnSubDot), mTitle(new KitElidedLabel(QString(), vpnShieldTextStyle(13, VpnRole::textPrimary, 600), 1)),
      mSubtitle(new KitElidedLabel(QString(), vpnShieldTextStyle(11, VpnRole::textMuted), 2)),
      mBadge(new KitPill(QStringLiteral("ACTIVE"))), mRefresh(subHeaderButton(AppIcon::Refresh, "vpnSubRefresh")),
      mMore(subHeaderButton(AppIcon::More, "vpnSubMore")), mChevron(new VpnCardChevron) {
    repaintOnThemeChange(this);
    setCursor(Qt::PointingHandCursor);
    mTitle->setObjectName(QStringLiteral("vpnSubTitle"));
    mSubtitle->setObjectName(QStringLiteral("vpnSubSubtitle"));
    mBadge->setObjectName(QStringLiteral("vpnSubActiveBadge"));
    mBadge->setLook(KitPill::Look{vpnShieldColor(VpnRole::accentBadge), vpnShieldColor(VpnRole::accentStrong),
                                  vpnShieldFont(10, 700, 0.5), 20, 6});
    mChevron->setObjectName(QStringLiteral("vpnSubChevron"));

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(mTitle);
    texts->addWidget(mSubtitle);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(8);
    row->addWidget(mDot);
    row->addLayout(texts, 1);
    row->addWidget(mBadge);
    row->addWidget(mRefresh);
    row->addWidget(mMore);
    row->addWidget(mChevron);

    connect(this, &Pressable::clicked, this, [this] {
        if (!mState.busy)
            Q_EMIT toggleRequested(mEntry);
    });
    mRefresh->setAccessibleName(QStringLiteral("Обновить подписку"));
    mMore->setAccessibleName(QStringLiteral("Ещё"));
    connect(mRefresh, &QAbstractButton::clicked, this, [this] {
        if (!mState.busy)
            Q_EMIT refreshRequested(mEntry);
    });
    connect(mMore, &QAbstractButton::clicked, this, [this] {
        if (!mState.busy)
            Q_EMIT moreRequested(mEntry);
    });
}

void VpnSubCardHeader::setEntry(const VpnSubscriptionEntry &entry, const VpnTabRules::SubCardState &state) {
    const bool sameEntry = mEntry.id == entry.id;
    mEntry = entry;
    mState = state;
    // A header draws no servers: holding them would keep a replaced list of nodes alive, to be
    // freed here on the UI thread at the next bind.
    mState.nodes = {};
    setObjectName(QStringLiteral("vpnSubHeader.") + entry.id);
    mDot->setActive(state.active);
    mTitle->setText(entry.displayTitle());
    mSubtitle->setText(entry.displaySubtitle(state.serverCount));
    mSubtitle->setTextStyle(vpnShieldTextStyle(11, state.active ? VpnRole::textSecondary : VpnRole::textMuted));
    mBadge->setVisible(state.active);
    const Qt::CursorShape cursor = state.busy ? Qt::ArrowCursor : Qt::PointingHandCursor;
    setCursor(cursor);
    mRefresh->setCursor(cursor);
    mMore->setCursor(cursor);
    mChevron->setExpanded(state.expanded, sameEntry);
    update();
}

QColor VpnSubCardHeader::fillColor() const {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    return mState.active ? pal.accentFaint : pal.surface;
}

void VpnSubCardHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    paintVpnCardSlice(p, this, true, !mState.expanded, pal.surface);
    if (mState.active)
        paintVpnCardSlice(p, this, true, !mState.expanded, pal.accentFaint);
}

// VpnSubCardText

VpnSubCardText::VpnSubCardText(QWidget *parent)
    : QWidget(parent), mLabel(new KitLabel(QString(), vpnShieldTextStyle(12, VpnRole::textMuted))) {
    repaintOnThemeChange(this);
    mLabel->setObjectName(QStringLiteral("vpnSubBodyText"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 12);
    row->addWidget(mLabel);
}

void VpnSubCardText::setText(const QString &text) { mLabel->setText(text); }

QString VpnSubCardText::text() const { return mLabel->plainText(); }

void VpnSubCardText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    paintVpnCardSlice(p, this, false, true, pal.surface);
    p.fillRect(QRectF(1, 0, width() - 2, 1), pal.border);
}

// The list

namespace {

// A fixed row of the list: the caption or the empty line.
class VpnSubListLine : public QWidget {
public:
    VpnSubListLine(const QString &text, KitTextStyle style, const char *name, bool centred) {
        auto *label = new KitLabel(text, std::move(style));
        label->setObjectName(QString::fromUtf8(name));
        label->setWordWrap(true);
        if (centred)
            label->setAlignment(Qt::AlignCenter);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, centred ? 12 : 0, 0, centred ? 12 : 10);
        row->addWidget(label);
    }
};

// A header's or a line's stamp (server rows are compared by their node and their marks).
size_t vpnRowStamp(const VpnSubscriptionEntry &entry, const VpnTabRules::SubCardState &s, bool last) {
    return qHashMulti(0, entry.displayTitle(), entry.displaySubtitle(s.serverCount), s.active, s.expanded, s.busy,
                      s.selectedNodeId.value_or(QString()), s.pingingNodeId.value_or(QString()),
                      s.bodyText.value_or(QString()), last);
}

bool vpnSameRowKeys(const std::vector<VpnSubListRow> &a, const std::vector<VpnSubListRow> &b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const VpnSubListRow &x, const VpnSubListRow &y) { return x.kind == y.kind && x.key == y.key; });
}

// The same servers in the same order: the rows keep their keys.
bool vpnSameServerKeys(const VpnSubListModel::Servers &a, const VpnSubListModel::Servers &b) {
    if (a.entryId != b.entryId || a.nodes.size() != b.nodes.size())
        return false;
    if (a.nodes.isSharedWith(b.nodes) || (a.idsRevision != 0 && a.idsRevision == b.idsRevision))
        return true;
    return std::equal(a.nodes.cbegin(), a.nodes.cend(), b.nodes.cbegin(),
                      [](const VpnProfile &x, const VpnProfile &y) { return x.id == y.id; });
}

// Whether server n of the same nodes shows the same in both (marks, the card's closing edge).
bool vpnSameServerLook(const VpnSubListModel::Servers &a, const VpnSubListModel::Servers &b, qsizetype n) {
    const VpnProfile &x = a.nodes[n];
    const VpnProfile &y = b.nodes[n];
    const bool last = n == a.nodes.size() - 1;
    return (a.selectedId == x.id) == (b.selectedId == y.id) && (a.pingingId == x.id) == (b.pingingId == y.id) &&
           (!last || a.lastClosesCard == b.lastClosesCard);
}

} // namespace

VpnShieldSubscriptionsList::VpnShieldSubscriptionsList(Actions actions, QWidget *parent)
    : QWidget(parent), mActions(std::move(actions)), mList(new LazyList) {
    setObjectName(QStringLiteral("vpnSubscriptionsList"));
    mList->setObjectName(QStringLiteral("vpnSubscriptionsLazyList"));
    mList->setFrameShape(QFrame::NoFrame);
    mList->viewport()->setAutoFillBackground(false);
    mList->setContentPadding(QMargins(16, 4, 16, 24));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mList);
    bindRowKinds();
    mList->setModel(&mRows);
}

void VpnShieldSubscriptionsList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (mServerRowWarmed)
        return;
    mServerRowWarmed = true;
    QTimer::singleShot(0, this, [this] { warmRows(); });
}

// The first card and server row drawn load the faces they need (the mono one, the colour emoji
// of a flag, the badge's) and shape their first texts: ~15 ms, done here at idle once the list
// is first shown rather than inside the frame of the first import, with the server rows.
void VpnShieldSubscriptionsList::warmRows() {
    VpnSubscriptionEntry entry;
    entry.id = QStringLiteral("warm");
    entry.url = QStringLiteral("https://example.com/sub");
    VpnTabRules::SubCardState state;
    state.active = true;
    state.expanded = true;
    state.serverCount = 100;
    VpnProfile sample;
    sample.id = QStringLiteral("warm");
    sample.remarks = QStringLiteral("Сервер 1");
    sample.protocolLabel = QStringLiteral("vless");
    sample.delayMs = 120;
    // Laid out and drawn hidden, into nothing that is shown.
    VpnSubCardHeader header(this);
    header.hide();
    header.setEntry(entry, state);
    VpnServerRow row(this);
    row.hide();
    row.setNode(sample, false, false, false, false);
    const int width = qMax(this->width(), 320);
    for (QWidget *w : std::initializer_list<QWidget *>{&header, &row}) {
        w->resize(width, w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height());
        QPixmap canvas(w->size() * devicePixelRatio());
        canvas.setDevicePixelRatio(devicePixelRatio());
        canvas.fill(Qt::transparent);
        w->render(&canvas);
    }
    // A subscription's servers arrive as a screenful of new rows in one frame: built here, that
    // frame only binds them.
    const int rows = (mList->viewport()->height() + 2 * mList->cacheExtent()) / qMax(1, row.height()) + 1;
    mList->prebuildRows(VpnSubListRow::Server, rows);
}

void VpnShieldSubscriptionsList::bindRowKinds() {
    LazyRowKind caption;
    caption.create = [] {
        return new VpnSubListLine(QStringLiteral("Подписки"), vpnShieldTextStyle(10, VpnRole::textMuted, 700, 2.0),
                                  "vpnSubsCaption", false);
    };
    caption.bind = [](QWidget *, int) {};
    mList->setRowKind(VpnSubListRow::Caption, std::move(caption));

    LazyRowKind empty;
    empty.create = [] {
        return new VpnSubListLine(QStringLiteral("Нет подписок. Нажмите «+» или вставьте URL."),
                                  vpnShieldTextStyle(13, VpnRole::textSecondary), "vpnSubsEmpty", true);
    };
    empty.bind = [](QWidget *, int) {};
    mList->setRowKind(VpnSubListRow::Empty, std::move(empty));

    LazyRowKind header;
    header.create = [this] {
        auto *h = new VpnSubCardHeader;
        connect(h, &VpnSubCardHeader::toggleRequested, this, [this](const VpnSubscriptionEntry &e) {
            if (mActions.toggleExpand)
                mActions.toggleExpand(e);
        });
        connect(h, &VpnSubCardHeader::refreshRequested, this, [this](const VpnSubscriptionEntry &e) {
            if (mActions.refresh)
                mActions.refresh(e);
        });
        connect(h, &VpnSubCardHeader::moreRequested, this, [this](const VpnSubscriptionEntry &e) {
            runGuarded(this, QStringLiteral("VpnSubCard.actions"), openActions(e));
        });
        return h;
    };
    header.bind = [this](QWidget *w, int row) {
        const VpnSubListRow r = mRows.rowAt(row);
        static_cast<VpnSubCardHeader *>(w)->setEntry(mEntries.at(r.entry), mStates.at(r.entry));
    };
    mList->setRowKind(VpnSubListRow::Header, std::move(header));

    LazyRowKind server;
    server.create = [this] {
        auto *s = new VpnServerRow;
        connect(s, &VpnServerRow::selectRequested, this, [this](const VpnProfile &n) {
            if (mActions.select)
                mActions.select(n);
        });
        connect(s, &VpnServerRow::pingRequested, this, [this](const VpnProfile &n) {
            if (mActions.ping)
                mActions.ping(n);
        });
        return s;
    };
    server.bind = [this](QWidget *w, int row) {
        const VpnSubListRow r = mRows.rowAt(row);
        const VpnTabRules::SubCardState &state = mStates.at(r.entry);
        const VpnProfile &node = state.nodes.at(r.node);
        auto *serverRow = static_cast<VpnServerRow *>(w);
        serverRow->setObjectName(QStringLiteral("vpnServerRow.") + node.id);
        serverRow->setProperty("vpnEntryId", mEntries.at(r.entry).id);
        serverRow->setNode(node, state.selectedNodeId == node.id, state.pingingNodeId == node.id, state.busy, r.last);
        fadeIn(w);
    };
    server.uniformHeight = true;
    mList->setRowKind(VpnSubListRow::Server, std::move(server));

    LazyRowKind text;
    text.create = [] { return new VpnSubCardText; };
    text.bind = [this](QWidget *w, int row) {
        const VpnSubListRow r = mRows.rowAt(row);
        auto *line = static_cast<VpnSubCardText *>(w);
        line->setObjectName(QStringLiteral("vpnSubText.") + mEntries.at(r.entry).id);
        line->setProperty("vpnEntryId", mEntries.at(r.entry).id);
        line->setText(mStates.at(r.entry).bodyText.value_or(QString()));
        fadeIn(w);
    };
    mList->setRowKind(VpnSubListRow::Text, std::move(text));

    LazyRowKind gap;
    gap.create = [] {
        auto *g = new QWidget;
        g->setFixedHeight(kCardGap);
        return g;
    };
    gap.bind = [](QWidget *, int) {};
    mList->setRowKind(VpnSubListRow::Gap, std::move(gap));
}

// Rows of the list

int VpnSubListModel::count() const { return int(mBefore.size() + size_t(mServers.nodes.size()) + mAfter.size()); }

VpnSubListRow VpnSubListModel::rowAt(int row) const {
    if (row < serverStart())
        return mBefore.at(size_t(row));
    const int n = row - serverStart();
    if (n < mServers.nodes.size())
        return {VpnSubListRow::Server, keyAt(row), mServers.entry, n, n == mServers.nodes.size() - 1 && mServers.lastClosesCard};
    return mAfter.at(size_t(n - mServers.nodes.size()));
}

int VpnSubListModel::kindAt(int row) const {
    const int n = row - serverStart();
    if (n >= 0 && n < mServers.nodes.size())
        return VpnSubListRow::Server;
    return rowAt(row).kind;
}

QString VpnSubListModel::keyAt(int row) const {
    const int n = row - serverStart();
    if (n >= 0 && n < mServers.nodes.size())
        return mServers.nodes[n].id; // unique within a card, and apart from the fixed rows' "kind:" keys; no copy
    return rowAt(row).key;
}

void VpnSubListModel::setRows(std::vector<VpnSubListRow> before, Servers servers, std::vector<VpnSubListRow> after) {
    if (!vpnSameRowKeys(mBefore, before) || !vpnSameRowKeys(mAfter, after)) {
        mBefore = std::move(before);
        mServers = std::move(servers);
        mAfter = std::move(after);
        Q_EMIT modelReset();
        return;
    }
    const int start = serverStart();
    if (!vpnSameServerKeys(mServers, servers)) {
        if (const int removed = int(mServers.nodes.size()); removed > 0) {
            mServers.nodes.clear();
            Q_EMIT rowsRemoved(start, removed);
        }
        mServers = std::move(servers);
        if (const int inserted = int(mServers.nodes.size()); inserted > 0)
            Q_EMIT rowsInserted(start, inserted);
    } else {
        const Servers old = std::exchange(mServers, std::move(servers));
        // A new list of the same nodes (a refresh) is one change of them all: the list binds
        // only the rows on screen again, where comparing each node would cost the whole list.
        // Busy alone changes no row's look: the list's owner tells the rows built (see rebuild).
        const bool allChanged = !old.nodes.isSharedWith(mServers.nodes);
        for (qsizetype n = 0; n < mServers.nodes.size();) {
            if (!allChanged && vpnSameServerLook(old, mServers, n)) {
                ++n;
                continue;
            }
            qsizetype end = n + 1;
            while (end < mServers.nodes.size() && (allChanged || !vpnSameServerLook(old, mServers, end)))
                ++end;
            Q_EMIT rowsChanged(start + int(n), int(end - n));
            n = end;
        }
    }
    // The fixed rows keep their keys; those that show something new are rebound.
    const auto changedRows = [this](std::vector<VpnSubListRow> &held, std::vector<VpnSubListRow> &next, int first) {
        for (size_t i = 0; i < next.size(); ++i) {
            if (held[i] == next[i])
                continue;
            held[i] = std::move(next[i]);
            Q_EMIT rowsChanged(first + int(i), 1);
        }
    };
    changedRows(mBefore, before, 0);
    changedRows(mAfter, after, start + int(mServers.nodes.size()));
}

namespace {

// A row's fade-in, drawn from one picture of the row: each frame draws that picture at the
// fade's opacity instead of drawing the row and all its parts again (a screenful of fading
// rows cost ~5 ms a frame that way). The picture is taken anew when the row is bound again
// or moves.
class VpnRowFade : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setOpacity(qreal opacity) {
        mOpacity = opacity;
        update();
    }
    // The row shows something new.
    void retake() {
        mPicture = QPixmap();
        update();
    }

protected:
    void draw(QPainter *painter) override {
        if (mOpacity >= 1) {
            drawSource(painter);
            return;
        }
        // Too faint to see: the fade's first frame comes in the turn that built the rows, and
        // taking a picture of each of them there would lengthen that turn by milliseconds.
        if (mOpacity < kUnseenOpacity)
            return;
        // In device pixels, as Qt's own opacity effect does: no scaling of the picture.
        const QTransform device = painter->deviceTransform();
        if (mPicture.isNull() || device != mTakenIn) {
            mPicture = sourcePixmap(Qt::DeviceCoordinates, &mOffset, QGraphicsEffect::NoPad);
            mTakenIn = device;
        }
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setOpacity(painter->opacity() * mOpacity);
        painter->drawPixmap(mOffset, mPicture);
        painter->restore();
    }

private:
    static constexpr qreal kUnseenOpacity = 0.05;
    qreal mOpacity = 1;
    QPixmap mPicture;
    QPoint mOffset;
    QTransform mTakenIn;
};

} // namespace

// A card's body fades in over kBodyFadeMs after the card was expanded; rows bound later (scrolled
// into view) show at once.
void VpnShieldSubscriptionsList::fadeIn(QWidget *row) {
    const QString entryId = row->property("vpnEntryId").toString();
    const qint64 since = AppClock::nowMs() - mExpandedAt.value(entryId, std::numeric_limits<qint64>::min() / 2);
    auto *effect = dynamic_cast<VpnRowFade *>(row->graphicsEffect());
    if (since >= kBodyFadeMs) {
        if (effect)
            row->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new VpnRowFade(row);
        row->setGraphicsEffect(effect);
    } else {
        effect->retake();
    }
    // One fade a row: a row bound again restarts it from where its card's fade is now.
    for (QVariantAnimation *running : effect->findChildren<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        delete running;
    auto *fade = new QVariantAnimation(effect);
    fade->setDuration(int(kBodyFadeMs - since));
    fade->setStartValue(qreal(since) / kBodyFadeMs);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, effect, [effect](const QVariant &v) { effect->setOpacity(v.toReal()); });
    effect->setOpacity(qreal(since) / kBodyFadeMs);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VpnShieldSubscriptionsList::rebuild(const AbstractVpnTabController &controller, const QSet<QString> &expanded) {
    const QList<VpnSubscriptionEntry> entries = controller.subscriptions();
    const QList<VpnProfile> profiles = controller.profiles();
    const quint64 idsRevision = controller.profileIdsRevision();
    const std::optional<VpnProfile> selected = controller.selectedProfile();
    const std::optional<QString> activeId = controller.activeSubscriptionId();
    const VpnUiPhase phase = controller.phase();

    QList<VpnSubscriptionEntry> shown;
    QList<VpnTabRules::SubCardState> states;
    QSet<QString> seen;
    for (const VpnSubscriptionEntry &entry : entries) {
        if (seen.contains(entry.id))
            continue; // one card per id, as the store keeps one entry per id
        seen.insert(entry.id);
        VpnTabRules::SubCardState state = VpnTabRules::subCardState(entry, activeId, expanded, profiles, selected, phase);
        const bool wasExpanded = cardState(entry.id).value_or(VpnTabRules::SubCardState()).expanded;
        if (state.expanded && !wasExpanded)
            mExpandedAt.insert(entry.id, AppClock::nowMs());
        shown << entry;
        states << std::move(state);
    }

    // The rows before the servers, then after them once the servers are placed.
    std::vector<VpnSubListRow> before;
    std::vector<VpnSubListRow> after;
    VpnSubListModel::Servers servers;
    std::vector<VpnSubListRow> *rows = &before;
    rows->push_back({VpnSubListRow::Caption, QStringLiteral("caption")});
    if (shown.isEmpty())
        rows->push_back({VpnSubListRow::Empty, QStringLiteral("empty")});
    for (int i = 0; i < shown.size(); ++i) {
        const VpnSubscriptionEntry &entry = shown[i];
        const VpnTabRules::SubCardState &state = states[i];
        if (i > 0)
            rows->push_back({VpnSubListRow::Gap, QStringLiteral("gap:") + entry.id});
        rows->push_back({VpnSubListRow::Header, QStringLiteral("header:") + entry.id, i, -1, !state.expanded,
                         vpnRowStamp(entry, state, !state.expanded)});
        if (!state.expanded)
            continue;
        if (!state.nodes.isEmpty() && servers.entryId.isEmpty()) {
            servers = {i, entry.id, state.nodes, idsRevision, !state.bodyText, state.selectedNodeId, state.pingingNodeId, state.busy};
            rows = &after;
        }
        if (state.bodyText)
            rows->push_back({VpnSubListRow::Text, QStringLiteral("text:") + entry.id, i, -1, true, vpnRowStamp(entry, state, true)});
    }
    const bool busyWas = mRows.servers().busy;
    const bool busy = servers.busy;
    mEntries = shown;
    mStates = states;
    mRows.setRows(std::move(before), std::move(servers), std::move(after));
    // A refresh starting or ending only turns the server rows' ping off or on: told to the rows
    // built, not by binding a screenful of rows again (rows bound later read it from the state).
    if (busy != busyWas)
        for (VpnServerRow *row : mList->viewport()->findChildren<VpnServerRow *>(QString(), Qt::FindDirectChildrenOnly))
            row->setBusy(busy);
}

std::optional<VpnTabRules::SubCardState> VpnShieldSubscriptionsList::cardState(const QString &entryId) const {
    for (int i = 0; i < mEntries.size(); ++i)
        if (mEntries[i].id == entryId)
            return mStates[i];
    return std::nullopt;
}

VpnSubCardHeader *VpnShieldSubscriptionsList::header(const QString &entryId) const {
    mList->layoutNow();
    for (QWidget *w : mList->boundRowWidgets())
        if (auto *h = qobject_cast<VpnSubCardHeader *>(w); h && h->entry().id == entryId)
            return h;
    return nullptr;
}

QList<VpnServerRow *> VpnShieldSubscriptionsList::serverRows(const QString &entryId) const {
    mList->layoutNow();
    QList<VpnServerRow *> found;
    for (QWidget *w : mList->boundRowWidgets())
        if (auto *r = qobject_cast<VpnServerRow *>(w); r && r->property("vpnEntryId").toString() == entryId)
            found << r;
    return found;
}

VpnServerRow *VpnShieldSubscriptionsList::serverRow(const QString &entryId, const QString &nodeId) const {
    for (VpnServerRow *r : serverRows(entryId))
        if (r->node().id == nodeId)
            return r;
    return nullptr;
}

VpnSubCardText *VpnShieldSubscriptionsList::cardText(const QString &entryId) const {
    mList->layoutNow();
    for (QWidget *w : mList->boundRowWidgets())
        if (auto *t = qobject_cast<VpnSubCardText *>(w); t && t->property("vpnEntryId").toString() == entryId)
            return t;
    return nullptr;
}

bool VpnShieldSubscriptionsList::bodyShown(const QString &entryId) const {
    return !serverRows(entryId).isEmpty() || cardText(entryId);
}

QCoro::Task<> VpnShieldSubscriptionsList::openActions(VpnSubscriptionEntry entry) {
    WidgetGuard guard(this);
    const std::optional<QString> choice = co_await showVpnSubActionsSheet(this);
    guard.check();
    if (!choice)
        co_return;
    if (*choice == QLatin1String("refresh") && mActions.refresh)
        mActions.refresh(entry);
    else if (*choice == QLatin1String("url") && mActions.copyUrl)
        mActions.copyUrl(entry);
    else if (*choice == QLatin1String("delete") && mActions.remove)
        mActions.remove(entry);
}

// Actions sheet

namespace {

// One row of the sheet: an icon and a label in the shield's colours; a tap closes the sheet
// with value.
class VpnSubActionRow : public Pressable {
public:
    VpnSubActionRow(uint icon, const QString &text, VpnRole colour, VpnRole iconColour, QString value, const char *name)
        : mValue(std::move(value)) {
        setObjectName(QString::fromUtf8(name));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 14, 20, 14);
        row->setSpacing(14);
        row->addWidget(new KitIcon(icon, 20, vpnShieldColor(iconColour)));
        row->addWidget(new KitLabel(text, vpnShieldTextStyle(15, colour)), 1);
        connect(this, &Pressable::clicked, this, [this] { Navigator::finish(this, mValue); });
    }

private:
    QString mValue;
};

} // namespace

QCoro::Task<std::optional<QString>> showVpnSubActionsSheet(QWidget *context) {
    ModalContent content = [] {
        auto *sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("vpnSubActionsSheet"));
        auto *column = new QVBoxLayout(sheet);
        column->setContentsMargins(0, 8, 0, 16);
        column->setSpacing(0);
        column->addWidget(new VpnSubActionRow(AppIcon::Refresh, QStringLiteral("Обновить подписку"), VpnRole::textPrimary,
                                              VpnRole::textSecondary, QStringLiteral("refresh"), "vpnSubActionRefresh"));
        column->addWidget(new VpnSubActionRow(AppIcon::Copy, QStringLiteral("Копировать URL"), VpnRole::textPrimary,
                                              VpnRole::textSecondary, QStringLiteral("url"), "vpnSubActionUrl"));
        column->addWidget(new VpnSubActionRow(AppIcon::Trash, QStringLiteral("Удалить"), VpnRole::danger, VpnRole::danger,
                                              QStringLiteral("delete"), "vpnSubActionDelete"));
        return sheet;
    };
    RouteOptions options;
    options.name = QString::fromUtf8(kVpnSubActionsSheet);
    options.surfaceColor = VpnShieldPalette::of(context).surfaceHigh;
    options.cornerRadius = 20;
    co_return co_await showSheet<QString>(context, std::move(content), std::move(options));
}
