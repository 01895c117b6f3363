/*
 * Builds a rounded card of tappable rows in which the card, not the divider, draws the separating
 * hairlines. A divider is a zero-height widget that only marks a place in the column; when
 * painting, the card searches its direct children for dividers and draws a line at each one's top.
 * Rows paint just their press layer, so the card's surface shows behind them. Colours are read
 * from the palette at every paint.
 */
#include "profile/screens/settings_cards.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

constexpr qreal kSettingsCardRadius = 14;
constexpr qreal kSettingsCardOutline = 0.5;
constexpr qreal kSettingsRowWashRadius = 12;
constexpr int kSettingsRowChevronEdge = 20;

} // namespace

// SettingsCard

SettingsCard::SettingsCard(const QList<QWidget *> &children, QWidget *parent)
    : QWidget(parent), mColumn(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("settingsCard"));
    repaintOnThemeChange(this);
    mColumn->setContentsMargins(0, 0, 0, 0);
    mColumn->setSpacing(0);
    for (QWidget *child : children)
        addRow(child);
}

// The layout makes the row a direct child of the card, which then owns it. Painting relies on
// this: a divider nested inside another widget gets no line.
void SettingsCard::addRow(QWidget *row) { mColumn->addWidget(row); }

void SettingsCard::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    paintRoundedRect(p, rect(), kSettingsCardRadius, pal.surface, pal.border, kSettingsCardOutline);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (QObject *child : children()) {
        auto *divider = qobject_cast<SettingsRowDivider *>(child);
        // isHidden() is true only for a divider hidden itself, not for one whose ancestor is
        // hidden.
        if (!divider || divider->isHidden())
            continue;
        const qreal y = divider->geometry().top();
        const qreal half = SettingsRowDivider::kThickness / 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The line starts where the row text does, leaving the icon column clear, and is mirrored
        // for right-to-left: with width 360 and an inset of 52 it would run 52 to 360, or 0 to
        // 308.
        const qreal left = rtl ? 0 : SettingsActionRow::kTextInset;
        const qreal right = rtl ? width() - SettingsActionRow::kTextInset : width();
        p.fillRect(QRectF(left, y - half, right - left, SettingsRowDivider::kThickness), pal.border);
    }
}

// SettingsActionRow

SettingsActionRow::SettingsActionRow(uint icon, const QString &title, const std::optional<QString> &subtitle,
                                     std::function<void()> onTap, QWidget *parent)
    : KitTapSurface(bool(onTap), parent), mIcon(new KitIcon(icon, kIconEdge, KitColor::TextSecondary)),
      mTitle(new KitLabel(title, KitLabel::style(FontRole::Text, 15, 500, KitColor::TextPrimary))),
      mOnTap(std::move(onTap)) {
    // The base is initialised before the members, so bool(onTap) is evaluated before std::move
    // hands the callback to mOnTap.
    setObjectName(QStringLiteral("settingsActionRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    mIcon->setObjectName(QStringLiteral("settingsRowIcon"));
    mTitle->setObjectName(QStringLiteral("settingsRowTitle"));
    auto *text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(mTitle);
    // Only a missing value skips the label; an empty string still creates one and takes up the
    // spacing.
    if (subtitle) {
        mSubtitle = new KitLabel(*subtitle, KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
        mSubtitle->setObjectName(QStringLiteral("settingsRowSubtitle"));
        mSubtitle->setWordWrap(true);
        text->addWidget(mSubtitle);
    }
    auto *chevron = new KitIcon(AppIcon::ChevronRight, kSettingsRowChevronEdge, KitColor::TextTertiary);
    chevron->setObjectName(QStringLiteral("settingsRowChevron"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kSideMargin, kVerticalMargin, kSideMargin, kVerticalMargin);
    row->setSpacing(kIconGap);
    row->addWidget(mIcon, 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    connect(this, &Pressable::clicked, this, [this] {
        if (mOnTap)
            mOnTap();
    });
}

void SettingsActionRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintPressLayer(p, rect(), kSettingsRowWashRadius, AppPalette::of(this).textPrimary);
}

// SettingsRowDivider

SettingsRowDivider::SettingsRowDivider(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsRowDivider"));
    // Adds nothing to the card's height: three rows of 56 with two dividers still total 168.
    setFixedHeight(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

#include "moc_settings_cards.cpp"
