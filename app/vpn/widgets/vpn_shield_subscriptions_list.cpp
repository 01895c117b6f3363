#include "vpn/widgets/vpn_shield_subscriptions_list.h"

#include "vpn/vpn_tab_controller.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "widgets/kit/app_icons.h"
#include "widgets/kit/kit_buttons.h"
#include "widgets/kit/kit_chips.h"
#include "widgets/kit/kit_painting.h"
#include "widgets/kit/kit_text.h"
#include "widgets/kit/kit_tiles.h"
#include "widgets/kit/modal_routes.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/widget_guard.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>

namespace {

constexpr uint kSubRefreshIcon = 0xF3AA;
constexpr uint kSubMoreIcon = 0xF450;
constexpr uint kSubChevronIcon = 0xF1F5;
constexpr uint kVpnPingIcon = 0xF596;
constexpr uint kSheetRefreshIcon = 0xF3AA;
constexpr uint kSheetCopyIcon = 0xF1C4;
constexpr uint kSheetDeleteIcon = 0xF546;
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

void VpnSelectCircle::setSelected(bool selected) {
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

void VpnCardChevron::setExpanded(bool expanded) {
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
    AppIcons::paint(p, box, kSubChevronIcon, mExpanded ? pal.textSecondary : pal.textMuted);
}

// VpnServerRow

VpnServerRow::VpnServerRow(QWidget *parent)
    : Pressable(parent), mFlag(new KitLabel(QString(), KitLabel::style(vpnFlagFont(), vpnShieldColor(VpnRole::textPrimary)))),
      mName(new KitLabel(QString(), vpnShieldTextStyle(12, VpnRole::textPrimary, 600))),
      mProtocol(new KitLabel(QString(), vpnShieldMonoStyle(10, VpnRole::textMuted))), mPingChip(new Pressable),
      mPingSpinner(new KitSpinner(11, vpnShieldColor(VpnRole::textSecondary))),
      mPingIcon(new KitIcon(kVpnPingIcon, 11, vpnShieldColor(VpnRole::textMuted))),
      mPing(new KitLabel(QString(), vpnShieldMonoStyle(11, VpnRole::textMuted))), mCircle(new VpnSelectCircle) {
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
    mFlag->setObjectName(QStringLiteral("vpnServerFlag"));
    mName->setObjectName(QStringLiteral("vpnServerName"));
    mProtocol->setObjectName(QStringLiteral("vpnServerProtocol"));
    mPing->setObjectName(QStringLiteral("vpnServerPing"));
    mPingChip->setObjectName(QStringLiteral("vpnPingChip"));
    mPingSpinner->setObjectName(QStringLiteral("vpnPingSpinner"));
    mPingSpinner->setStrokeWidth(1.5);
    mCircle->setObjectName(QStringLiteral("vpnSelectCircle"));

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(mName);
    texts->addWidget(mProtocol);

    auto *chip = new QHBoxLayout(mPingChip);
    chip->setContentsMargins(6, 4, 6, 4);
    chip->setSpacing(4);
    chip->addWidget(mPingSpinner);
    chip->addWidget(mPingIcon);
    chip->addWidget(mPing);
    mPingChip->setCursor(Qt::PointingHandCursor);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);
    row->addWidget(mFlag);
    row->addLayout(texts, 1);
    row->addWidget(mPingChip);
    row->addWidget(mCircle);

    connect(this, &Pressable::clicked, this, [this] { Q_EMIT selectRequested(mNode); });
    connect(mPingChip, &Pressable::clicked, this, [this] {
        if (!mBusy)
            Q_EMIT pingRequested(mNode);
    });
}

void VpnServerRow::setNode(const VpnProfile &node, bool selected, bool pinging, bool busy) {
    mNode = node;
    mSelected = selected;
    mBusy = busy;
    mFlag->setText(VpnTabRules::flagFor(node.displayName()));
    mName->setText(node.displayName());
    const QString protocol = node.protocolLabel.value_or(QString()).trimmed().toLower();
    mProtocol->setText(protocol);
    mProtocol->setVisible(!protocol.isEmpty());
    mPingSpinner->setVisible(pinging);
    mPingIcon->setVisible(!pinging);
    if (pinging) {
        mPing->setText(QStringLiteral("…"));
        mPing->setTextStyle(vpnShieldMonoStyle(11, VpnRole::textSecondary));
    } else {
        mPing->setText(VpnTabRules::pingText(node.delayMs));
        mPing->setTextStyle(vpnShieldMonoStyle(11, vpnPingRole(node.delayMs)));
    }
    mPingChip->setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    mCircle->setSelected(selected);
    update();
}

QString VpnServerRow::flagText() const { return mFlag->plainText(); }
QString VpnServerRow::nameText() const { return mName->plainText(); }
QString VpnServerRow::protocolText() const { return mProtocol->isHidden() ? QString() : mProtocol->plainText(); }
QString VpnServerRow::pingText() const { return mPing->plainText(); }
bool VpnServerRow::pingSpinnerShown() const { return !mPingSpinner->isHidden(); }
QColor VpnServerRow::pingColor() const { return mPing->resolvedStyle().color; }

void VpnServerRow::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    if (mSelected)
        p.fillRect(rect(), pal.selectedRow);
    p.fillRect(QRect(0, 0, width(), 1), pal.border);
}

// The list

VpnShieldSubscriptionsList::VpnShieldSubscriptionsList(Actions actions, QWidget *parent)
    : QWidget(parent), mActions(std::move(actions)), mCardsColumn(new QVBoxLayout),
      mEmpty(new KitLabel(QStringLiteral("Нет подписок. Нажмите «+» или вставьте URL."),
                          vpnShieldTextStyle(13, VpnRole::textSecondary))) {
    setObjectName(QStringLiteral("vpnSubscriptionsList"));
    auto *caption = new KitLabel(QStringLiteral("Подписки"), vpnShieldTextStyle(10, VpnRole::textMuted, 700, 2.0));
    caption->setObjectName(QStringLiteral("vpnSubsCaption"));
    mEmpty->setObjectName(QStringLiteral("vpnSubsEmpty"));
    mEmpty->setAlignment(Qt::AlignCenter);
    mEmpty->setWordWrap(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(caption);
    column->addWidget(mEmpty);
    mCardsColumn->setContentsMargins(0, 0, 0, 0);
    mCardsColumn->setSpacing(10);
    column->addLayout(mCardsColumn);
}

void VpnShieldSubscriptionsList::rebuild(const VpnTabController &controller, const QSet<QString> &expanded) {
    const QList<VpnSubscriptionEntry> entries = controller.subscriptions();
    mEmpty->setVisible(entries.isEmpty());
    const QList<VpnProfile> profiles = controller.profiles();
    const std::optional<VpnProfile> selected = controller.selectedProfile();
    const std::optional<QString> activeId = controller.activeSubscriptionId();
    const VpnUiPhase phase = controller.phase();

    QHash<QString, Card *> kept;
    int index = 0;
    for (const VpnSubscriptionEntry &entry : entries) {
        if (kept.contains(entry.id))
            continue; // one card per id, as the store keeps one entry per id
        Card *card = mCards.take(entry.id);
        if (!card) {
            card = new Card(mActions, this);
            card->setObjectName(QStringLiteral("vpnSubCard.") + entry.id);
        }
        mCardsColumn->insertWidget(index++, card);
        card->setContent(entry, VpnTabRules::subCardState(entry, activeId, expanded, profiles, selected, phase));
        kept.insert(entry.id, card);
    }
    for (Card *gone : std::as_const(mCards))
        gone->deleteLater();
    mCards = kept;
}

// Card

VpnShieldSubscriptionsList::Card::Card(const Actions &actions, QWidget *parent)
    : QWidget(parent), mActions(actions), mHeader(new Pressable), mDot(new VpnSubDot),
      mTitle(new KitElidedLabel(QString(), vpnShieldTextStyle(13, VpnRole::textPrimary, 600), 1)),
      mSubtitle(new KitElidedLabel(QString(), vpnShieldTextStyle(11, VpnRole::textMuted), 2)),
      mBadge(new KitPill(QStringLiteral("ACTIVE"))), mRefresh(subHeaderButton(kSubRefreshIcon, "vpnSubRefresh")),
      mMore(subHeaderButton(kSubMoreIcon, "vpnSubMore")), mChevron(new VpnCardChevron), mBody(new QWidget),
      mBodyColumn(new QVBoxLayout(mBody)), mBodyText(new KitLabel(QString(), vpnShieldTextStyle(12, VpnRole::textMuted))),
      mBodyFade(new QVariantAnimation(this)) {
    repaintOnThemeChange(this);
    mHeader->setObjectName(QStringLiteral("vpnSubHeader"));
    mHeader->setCursor(Qt::PointingHandCursor);
    mTitle->setObjectName(QStringLiteral("vpnSubTitle"));
    mSubtitle->setObjectName(QStringLiteral("vpnSubSubtitle"));
    mBadge->setObjectName(QStringLiteral("vpnSubActiveBadge"));
    mBadge->setLook(KitPill::Look{vpnShieldColor(VpnRole::accentBadge), vpnShieldColor(VpnRole::accentStrong),
                                  vpnShieldFont(10, 700, 0.5), 20, 6});
    mChevron->setObjectName(QStringLiteral("vpnSubChevron"));
    mBody->setObjectName(QStringLiteral("vpnSubBody"));
    mBodyText->setObjectName(QStringLiteral("vpnSubBodyText"));

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(mTitle);
    texts->addWidget(mSubtitle);
    auto *row = new QHBoxLayout(mHeader);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(8);
    row->addWidget(mDot);
    row->addLayout(texts, 1);
    row->addWidget(mBadge);
    row->addWidget(mRefresh);
    row->addWidget(mMore);
    row->addWidget(mChevron);

    mBodyColumn->setContentsMargins(0, 0, 0, 0);
    mBodyColumn->setSpacing(0);
    auto *textBox = new QWidget;
    auto *textRow = new QHBoxLayout(textBox);
    textRow->setContentsMargins(14, 10, 14, 12);
    textRow->addWidget(mBodyText);
    mBodyColumn->addWidget(textBox);
    auto *opacity = new QGraphicsOpacityEffect(mBody);
    opacity->setOpacity(1);
    mBody->setGraphicsEffect(opacity);
    mBodyFade->setDuration(kFadeMs);
    mBodyFade->setStartValue(0.0);
    mBodyFade->setEndValue(1.0);
    connect(mBodyFade, &QVariantAnimation::valueChanged, opacity, [opacity](const QVariant &v) { opacity->setOpacity(v.toReal()); });
    mBody->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(mHeader);
    column->addWidget(mBody);

    connect(mHeader, &Pressable::clicked, this, [this] {
        if (!mState.busy && mActions.toggleExpand)
            mActions.toggleExpand(mEntry);
    });
    connect(mRefresh, &QAbstractButton::clicked, this, [this] {
        if (!mState.busy && mActions.refresh)
            mActions.refresh(mEntry);
    });
    connect(mMore, &QAbstractButton::clicked, this, [this] {
        if (!mState.busy)
            runGuarded(this, QStringLiteral("VpnSubCard.actions"), openActions());
    });
}

QCoro::Task<> VpnShieldSubscriptionsList::Card::openActions() {
    WidgetGuard guard(this);
    const VpnSubscriptionEntry entry = mEntry;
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

void VpnShieldSubscriptionsList::Card::setContent(const VpnSubscriptionEntry &entry, const VpnTabRules::SubCardState &state) {
    const bool wasExpanded = mState.expanded;
    mEntry = entry;
    mState = state;
    mDot->setActive(state.active);
    mTitle->setText(entry.displayTitle());
    mSubtitle->setText(entry.displaySubtitle(state.serverCount));
    mSubtitle->setTextStyle(vpnShieldTextStyle(11, state.active ? VpnRole::textSecondary : VpnRole::textMuted));
    mBadge->setVisible(state.active);
    mRefresh->setCursor(state.busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    mMore->setCursor(state.busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    mHeader->setCursor(state.busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    mChevron->setExpanded(state.expanded);
    syncRows();
    if (state.expanded && !wasExpanded) {
        mBody->show();
        mBodyFade->stop();
        mBodyFade->start();
    } else if (!state.expanded) {
        mBodyFade->stop();
        mBody->hide();
    }
    update();
}

void VpnShieldSubscriptionsList::Card::syncRows() {
    const QList<VpnProfile> &nodes = mState.nodes;
    bool sameNodes = mRows.size() == nodes.size();
    for (int i = 0; sameNodes && i < nodes.size(); ++i)
        sameNodes = mRows[i]->node().id == nodes[i].id;
    if (!sameNodes) {
        for (VpnServerRow *row : std::as_const(mRows))
            row->deleteLater();
        mRows.clear();
        for (const VpnProfile &node : nodes) {
            auto *row = new VpnServerRow;
            row->setObjectName(QStringLiteral("vpnServerRow.") + node.id);
            connect(row, &VpnServerRow::selectRequested, this, [this](const VpnProfile &n) {
                if (mActions.select)
                    mActions.select(n);
            });
            connect(row, &VpnServerRow::pingRequested, this, [this](const VpnProfile &n) {
                if (mActions.ping)
                    mActions.ping(n);
            });
            mBodyColumn->addWidget(row);
            mRows << row;
        }
    }
    for (int i = 0; i < nodes.size(); ++i) {
        const VpnProfile &node = nodes[i];
        mRows[i]->setNode(node, mState.selectedNodeId == node.id, mState.pingingNodeId == node.id, mState.busy);
    }
    mBodyText->setText(mState.bodyText.value_or(QString()));
    mBodyText->parentWidget()->setVisible(mState.bodyText.has_value());
}

VpnServerRow *VpnShieldSubscriptionsList::Card::row(const QString &nodeId) const {
    for (VpnServerRow *r : mRows)
        if (r->node().id == nodeId)
            return r;
    return nullptr;
}

bool VpnShieldSubscriptionsList::Card::bodyShown() const { return !mBody->isHidden(); }

QColor VpnShieldSubscriptionsList::Card::headerFill() const {
    return mState.active ? VpnShieldPalette::of(this).accentFaint : QColor(Qt::transparent);
}

void VpnShieldSubscriptionsList::Card::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, kVpnCardRadius, kVpnCardRadius);
    p.setClipPath(clip);
    p.fillRect(box, pal.surface);
    if (mState.active)
        p.fillRect(QRectF(mHeader->geometry()), pal.accentFaint);
    p.setClipping(false);
    paintRoundedRect(p, box, kVpnCardRadius, QColor(), pal.border, 1);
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
        column->addWidget(new VpnSubActionRow(kSheetRefreshIcon, QStringLiteral("Обновить подписку"), VpnRole::textPrimary,
                                              VpnRole::textSecondary, QStringLiteral("refresh"), "vpnSubActionRefresh"));
        column->addWidget(new VpnSubActionRow(kSheetCopyIcon, QStringLiteral("Копировать URL"), VpnRole::textPrimary,
                                              VpnRole::textSecondary, QStringLiteral("url"), "vpnSubActionUrl"));
        column->addWidget(new VpnSubActionRow(kSheetDeleteIcon, QStringLiteral("Удалить"), VpnRole::danger, VpnRole::danger,
                                              QStringLiteral("delete"), "vpnSubActionDelete"));
        return sheet;
    };
    RouteOptions options;
    options.name = QString::fromUtf8(kVpnSubActionsSheet);
    options.surfaceColor = VpnShieldPalette::of(context).surfaceHigh;
    options.cornerRadius = 20;
    co_return co_await showSheet<QString>(context, std::move(content), std::move(options));
}
