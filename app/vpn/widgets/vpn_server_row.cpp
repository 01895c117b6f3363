#include "vpn/widgets/vpn_server_row.h"

#include "theme/app_palette.h"
#include "vpn/vpn_tab_rules.h"
#include "vpn/widgets/vpn_card_slice.h"
#include "vpn/widgets/vpn_flag_pixmaps.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <utility>

namespace {

// A server row's faces; the colours are the theme's at paint time.
const KitTextStyle &vpnServerNameStyle() {
    static const KitTextStyle style = vpnShieldTextStyle(12, VpnRole::textPrimary, 600);
    return style;
}
const KitTextStyle &vpnServerProtocolStyle() {
    // textSecondary: the muted tone fell under 4.5:1 on a selected row's tint.
    static const KitTextStyle style = vpnShieldMonoStyle(10, VpnRole::textSecondary);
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
    updateName();
    update();
}

void VpnPingChip::setServerName(const QString &server) {
    mServer = server;
    updateName();
}

void VpnPingChip::updateName() {
    // Read with what it measures and where: a bare "—" or "120 ms" says nothing to a screen
    // reader, and every row's chip would sound the same.
    QString name = QStringLiteral("Пинг: ") + mText;
    if (!mServer.isEmpty())
        name += QStringLiteral(", ") + mServer;
    if (name != accessibleName())
        setAccessibleName(name);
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
    // One server of the card is chosen: read as an option, checked when it is the one.
    setAccessibleRole(QAccessible::RadioButton);
    setAccessibleChecked(false);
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
    setAccessibleChecked(selected);
    if (name != mName) {
        setAccessibleName(name);
        mPingChip->setServerName(name);
    }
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

QColor VpnServerRow::protocolColor() const { return vpnServerProtocolStyle()(AppPalette::of(this)).color; }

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

#include "moc_vpn_server_row.cpp"
