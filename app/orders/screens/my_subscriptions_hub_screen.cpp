/*
 * Sorts the user's orders and the stored VPN subscriptions into tabs, each a lazy list with a row
 * model of its own. A change of the model asks mRebuild for a rebuild, which sets the tab counts
 * and, unless the state view takes over, refills every row model through rowsOf. The lists call
 * bindRow, which builds a new card inside a plain slot widget. From a card, control goes to the
 * detail page through openOrder, or to the VPN client through openVpn and openStored.
 */
#include "orders/screens/my_subscriptions_hub_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "haptics/app_haptics.h"
#include "orders/order_list_models.h"
#include "orders/order_models.h"
#include "orders/screens/purchase_detail_screen.h"
#include "orders/vpn_order_import.h"
#include "orders/widgets/order_page_parts.h"
#include "orders/widgets/post_purchase_success_card.h"
#include "orders/order_status_model.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/lists/kit_tab_list.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

namespace {

} // namespace

HubTabButton::HubTabButton(QString label, QWidget *parent) : Pressable(parent), mLabel(std::move(label)) {
    repaintOnThemeChange(this);
}

// Follows the painted badge: a count of 3 is read as the label, a comma and 3, while 0 leaves the
// label alone.
QString HubTabButton::accessibleText() const {
    return mCount > 0 ? mLabel + QStringLiteral(", ") + QString::number(mCount) : mLabel;
}

// The badge is part of sizeHint, so a new count needs a new layout as well as a repaint. An
// unchanged count returns early, which matters because each rebuild calls this for every tab.
void HubTabButton::setCount(int count) {
    if (count == mCount)
        return;
    mCount = count;
    updateGeometry();
    update();
}

// The bar and the colour take no extra room, so a repaint is enough here.
void HubTabButton::setSelected(bool selected) {
    mSelected = selected;
    update();
}

// Has to measure with the same font and numbers as paintEvent, or the badge would be cut off. The
// label gets 12 px on either side; a badge adds a gap of 6 px and its own width, at least 20. For
// a label of 70 px and a count of 8 px: 70 + 24 + 6 + max(20, 8 + 10) = 120.
QSize HubTabButton::sizeHint() const {
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics fm(font);
    int width = fm.horizontalAdvance(mLabel) + 24;
    if (mCount > 0)
        width += 6 + std::max(20, fm.horizontalAdvance(QString::number(mCount)) + 10);
    return QSize(width, 40);
}

void HubTabButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &palette = AppPalette::of(this);
    QFont font = p.font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int labelWidth = fm.horizontalAdvance(mLabel);
    p.setPen(kitColor(palette, mSelected ? KitColor::AccentStrong : KitColor::TextSecondary));
    // Label and badge are centred in the height less 4 px, which keeps the bottom free for the
    // selection bar. At a height of 40 the badge starts at (40 - 4 - 20) / 2 = 8 and ends at 28,
    // and the bar fills the last 3 px from 37.
    p.drawText(QRect(12, 0, labelWidth, height() - 4), Qt::AlignVCenter | Qt::AlignLeft, mLabel);
    if (mCount > 0) {
        const QString count = QString::number(mCount);
        const int badgeWidth = std::max(20, fm.horizontalAdvance(count) + 10);
        const QRectF badge(12 + labelWidth + 6, (height() - 4 - 20) / 2.0, badgeWidth, 20);
        KitBadge::paint(p, badge, count, kitColor(palette, KitColor::Accent), kitColor(palette, KitColor::OnAccent));
    }
    if (mSelected)
        p.fillRect(QRect(8, height() - 3, width() - 16, 3), kitColor(palette, KitColor::Accent));
}

MySubscriptionsHubScreen::MySubscriptionsHubScreen(QWidget *parent)
    : QWidget(parent), mModel(new SubscriptionsHubModel(this)), mBody(new QStackedWidget), mState(new KitStateView),
      mPages(new QStackedWidget), mTabList(new KitTabList(QStringLiteral("Статусы подписок"))) {
    setObjectName(QStringLiteral("MySubscriptionsHubScreen"));
    repaintOnThemeChange(this);

    mTabList->setObjectName(QStringLiteral("hubTabBar"));
    // Buttons, row models, lists and pages are appended in step and later looked up by int(tab),
    // so kAllOrderHubTabs has to list the tabs in the order of their enum values, from 0.
    for (OrderHubTab tab : kAllOrderHubTabs) {
        auto *button = new HubTabButton(orderHubTabLabel(tab));
        button->setObjectName(QStringLiteral("hubTab_%1").arg(int(tab)));
        connect(button, &HubTabButton::clicked, this, [this, tab] { selectTab(tab); });
        mTabButtons << button;
        mTabList->addTab(button);

        // Held by unique_ptr, so the raw pointer given to the list below stays valid when the
        // vector grows for the next tab.
        mRowModels.push_back(std::make_unique<RowModel>([](const Row &row) { return row.kind; },
                                                        [](const Row &row) { return row.key; }));
        auto *list = new LazyList;
        list->setObjectName(QStringLiteral("hubPage_%1").arg(int(tab)));
        list->setContentPadding(QMargins(16, 12, 16, 16));
        list->setSpacing(10);
        // All kinds share the same empty slot and the same bind; only the estimated height
        // differs, and bindRow decides on the content by the row's kind.
        for (int kind : {int(Row::Order), int(Row::InApp), int(Row::Empty)}) {
            LazyRowKind rowKind;
            rowKind.create = [] {
                auto *slot = new QWidget;
                auto *column = new QVBoxLayout(slot);
                column->setContentsMargins(0, 0, 0, 0);
                return slot;
            };
            // The tab is captured because the index counts within that tab's own model.
            rowKind.bind = [this, tab](QWidget *slot, int index) { bindRow(slot, tab, index); };
            rowKind.estimatedHeight = kind == Row::Empty ? 240 : 260;
            list->setRowKind(kind, std::move(rowKind));
        }
        list->setRefreshHandler([this]() -> QCoro::Task<> { return mModel->load(false); });
        list->setModel(mRowModels.back().get());
        mLists << list;
        mPages->addWidget(list);
    }
    mState->setObjectName(QStringLiteral("hubState"));
    connect(mState, &KitStateView::retryRequested, this,
            [this] { runGuarded(this, QStringLiteral("MySubscriptionsHubScreen.retry"), mModel->load(false)); });
    mBody->addWidget(mState);
    mBody->addWidget(mPages);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new KitPageBar(QStringLiteral("Мои подписки")));
    outer->addWidget(mTabList);
    outer->addWidget(mBody, 1);

    connect(mModel, &OrderListModelBase::changed, this, &MySubscriptionsHubScreen::scheduleRebuild);
    // Needs the buttons and pages made in the loop above. The direct rebuild after it gives the
    // page a body before the model starts and reports its first change.
    selectTab(OrderHubTab::active);
    rebuild();
    mModel->start();
}

MySubscriptionsHubScreen::~MySubscriptionsHubScreen() {
    // The row models go before the lists (children) do: let go of them first.
    for (LazyList *list : std::as_const(mLists))
        list->setModel(nullptr);
}

QWidget *MySubscriptionsHubScreen::tabPage(OrderHubTab tab) const { return mPages->widget(int(tab)); }

// The one place that changes the tab: mTab, the buttons, the tab list and the page stack are set
// together so that they agree. No rows are built here, since rebuild fills the models of hidden
// tabs too.
void MySubscriptionsHubScreen::selectTab(OrderHubTab tab) {
    mTab = tab;
    for (int i = 0; i < mTabButtons.size(); ++i)
        mTabButtons[i]->setSelected(i == int(tab));
    mTabList->setSelectedIndex(int(tab));
    mPages->setCurrentIndex(int(tab));
}

void MySubscriptionsHubScreen::scheduleRebuild() { mRebuild.request(); }

void MySubscriptionsHubScreen::rebuild() {
    // Done before the state check, so the badges follow the model even while the state view covers
    // the pages.
    for (OrderHubTab tab : kAllOrderHubTabs)
        mTabButtons[int(tab)]->setCount(mModel->count(tab));
    // On true the row models keep the rows they had.
    if (showOrderListState(*mModel, mState, mBody))
        return;
    for (OrderHubTab tab : kAllOrderHubTabs)
        mRowModels[size_t(tab)]->setItems(rowsOf(tab));
    mBody->setCurrentWidget(mPages);
}

// Makes the rows of one tab, with keys built from the kind and the id: an order with id 7 gets
// "o:7", a stored entry "s:7". A tab with nothing in it gets a single Empty row, so its list still
// has something to bind and can show the tab's text. That row does not reach the badge, whose
// count comes from the model.
std::vector<MySubscriptionsHubScreen::Row> MySubscriptionsHubScreen::rowsOf(OrderHubTab tab) const {
    std::vector<Row> rows;
    if (tab == OrderHubTab::inApp) {
        for (const VpnSubscriptionEntry &entry : mModel->stored())
            rows.push_back(Row{Row::InApp, QStringLiteral("s:") + entry.id, {}, entry});
    } else {
        for (const TariffProposalRequestItem &order : mModel->ordersIn(tab))
            rows.push_back(Row{Row::Order, QStringLiteral("o:") + order.id, order, {}});
    }
    if (rows.empty())
        rows.push_back(Row{Row::Empty, QStringLiteral("empty"), {}, {}});
    return rows;
}

void MySubscriptionsHubScreen::bindRow(QWidget *slot, OrderHubTab tab, int index) {
    QLayout *column = slot->layout();
    // A slot can be bound more than once; without clearing it, the new card would be added below
    // the old one.
    deleteLayoutWidgets(column);
    const Row &row = mRowModels[size_t(tab)]->at(index);
    // The kind tells which field may be read: order is filled for Order rows only, and entry for
    // InApp rows only.
    switch (row.kind) {
    case Row::Order:
        column->addWidget(orderCard(row.order, tab));
        break;
    case Row::InApp:
        column->addWidget(inAppCard(row.entry));
        break;
    default: {
        auto *empty = new KitLabel(orderHubTabEmptyText(tab),
                                   KitLabel::style(FontRole::Text, 15, QFont::Normal, KitColor::TextTertiary));
        empty->setObjectName(QStringLiteral("hubEmpty_%1").arg(int(tab)));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(240);
        column->addWidget(empty);
        break;
    }
    }
}

QWidget *MySubscriptionsHubScreen::orderCard(const TariffProposalRequestItem &order, OrderHubTab tab) {
    const auto provider = orderCatalogProvider(this, order.providerId);
    const QString title = orderProviderTitle(order, provider ? std::optional<QString>(provider->name) : std::nullopt);
    auto *card = new KitCard(KitCard::Variant::Outlined);
    card->setObjectName(QStringLiteral("hubOrderCard"));
    card->setProperty("orderId", order.id);
    card->setClickable(true);
    // The order is captured by value, because the row it was read from can be replaced by a
    // rebuild while the card is still there to be clicked.
    connect(card, &KitCard::clicked, this, [this, order] {
        runGuarded(this, QStringLiteral("MySubscriptionsHubScreen.openOrder"), openOrder(order));
    });
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(orderProviderAvatar(provider, order.providerId, title, 40));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new KitLabel(title, KitLabel::style(FontRole::Text, 15, QFont::DemiBold, KitColor::TextPrimary));
    titleLabel->setObjectName(QStringLiteral("hubOrderTitle"));
    auto *subtitle = new KitLabel(orderTariffTitle(order.tariff) + QStringLiteral(" · ") + orderStatusLabel(order.orderStatus),
                                  KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::TextSecondary));
    subtitle->setObjectName(QStringLiteral("hubOrderSubtitle"));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitle);
    head->addLayout(texts, 1);
    auto *chevron = new KitIcon;
    chevron->setIcon(AppIcon::ChevronRight);
    chevron->setColor(KitColor::TextTertiary);
    head->addWidget(chevron);
    card->contentLayout()->addLayout(head);
    card->contentLayout()->addWidget(new OrderPurchaseInfoPanel(order, mModel->details(order.id)));

    const bool fetching = mModel->isFetching(order.id);
    if (!mModel->hasDetails(order.id) && !fetching) {
        // Asked once more after a fetch that raised; the model ignores a repeat.
        const QString id = order.id;
        QPointer<MySubscriptionsHubScreen> self(this);
        // Put off to the event loop, so the request starts after this card is built and not in the
        // middle of a bind. By then the order reference may no longer be valid, which is why only
        // the copied id is used.
        QTimer::singleShot(0, this, [self, id] {
            if (self)
                detachTask(lcPurchase(), QStringLiteral("hub order details"), self->mModel->ensureOrderJson(id));
        });
    }
    const std::optional<QString> url = mModel->subscriptionUrlFor(order.id);
    // Active and expired orders get the link block even without a link; in the other tabs it
    // appears only once the model knows one.
    if (tab == OrderHubTab::active || tab == OrderHubTab::expired || url) {
        // Both stay empty without a link, so the block is given no action that would work on a
        // missing address.
        std::function<void()> copy;
        std::function<void()> open;
        if (url) {
            const QString link = *url;
            copy = [this, link] { copySubscriptionUrl(this, link); };
            open = [this, link] { runGuarded(this, QStringLiteral("MySubscriptionsHubScreen.openVpn"), openVpn(link)); };
        }
        // The second argument is true only while details are being fetched and no link is known
        // yet; a known link is shown even during a fetch.
        card->contentLayout()->addWidget(new SubscriptionUrlBlock(url, fetching && !url, copy, open));
    }
    return card;
}

QWidget *MySubscriptionsHubScreen::inAppCard(const VpnSubscriptionEntry &entry) {
    const InAppSubscriptionView view = InAppSubscriptionView::of(entry);
    auto *card = new KitCard(KitCard::Variant::Outlined);
    card->setObjectName(QStringLiteral("hubInAppCard"));
    card->setClickable(false);
    auto *title = new KitLabel(view.title, KitLabel::style(FontRole::Text, 15, QFont::DemiBold, KitColor::TextPrimary));
    title->setObjectName(QStringLiteral("hubInAppTitle"));
    card->contentLayout()->addWidget(title);
    // Used by both branches below. It goes through openStored and not straight to openVpn, because
    // the entry has to be made active first, with or without a link. The entry is copied, so a
    // rebuild cannot take it away from the handler.
    std::function<void()> open = [this, entry] {
        runGuarded(this, QStringLiteral("MySubscriptionsHubScreen.openStored"), openStored(entry));
    };
    if (view.link) {
        const QString link = *view.link;
        std::function<void()> copy = [this, link] { copySubscriptionUrl(this, link); };
        card->contentLayout()->addWidget(new SubscriptionUrlBlock(view.link, false, copy, open));
    } else {
        // A node typed in by hand has no address to show or copy; it can still be made active.
        auto *button = new KitButton(QStringLiteral("Открыть VPN"), KitButton::Variant::Filled);
        button->setObjectName(QStringLiteral("subscriptionUrlOpen"));
        button->setButtonSize(KitButton::Size::Small);
        connect(button, &KitButton::clicked, this, open);
        card->contentLayout()->addWidget(button, 0, Qt::AlignLeft);
    }
    return card;
}

QCoro::Task<> MySubscriptionsHubScreen::openOrder(TariffProposalRequestItem order) {
    co_await PurchaseDetailScreen::openFromList(this, std::move(order), mModel);
}

// The link is trimmed before the check, so one made of spaces alone counts as missing and brings
// up the message instead of an import. A page that is no longer mounted ends the call before that
// message needs it.
QCoro::Task<> MySubscriptionsHubScreen::openVpn(QString url) {
    const QString trimmed = url.trimmed();
    if (!isMounted(this))
        co_return;
    if (trimmed.isEmpty()) {
        MessageBar::show(this, OrderStatusModel::kLinkPreparingText);
        co_return;
    }
    // Named locals live in the coroutine frame, so they last until the awaited call has finished,
    // even if it takes them by reference.
    const std::optional<QString> link = trimmed;
    const std::optional<QString> noOrder;
    co_await sandboxOpenVpnAfterPurchase(link, true, noOrder);
}

QCoro::Task<> MySubscriptionsHubScreen::openStored(VpnSubscriptionEntry entry) {
    QPointer<MySubscriptionsHubScreen> self(this);
    const std::optional<QString> id = entry.id;
    co_await VpnSubscriptionsStore::setActiveId(id);
    // The page can be destroyed during the await above. self is tested first, because this must
    // not be touched once it is null; swapping the two tests would pass a dangling pointer to
    // isMounted.
    if (!self || !isMounted(this))
        co_return;
    // Read from the coroutine's own copy of the entry, which stays valid whatever the store or the
    // list did meanwhile. With a link, openVpn carries on, with its own checks.
    const InAppSubscriptionView view = InAppSubscriptionView::of(entry);
    if (view.link) {
        const QString link = *view.link;
        co_await openVpn(link);
        co_return;
    }
    // Made active above; the VPN tab opens on it with nothing to import.
    const std::optional<QString> noUrl;
    const std::optional<QString> noOrder;
    co_await sandboxOpenVpnAfterPurchase(noUrl, true, noOrder);
}

void MySubscriptionsHubScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_my_subscriptions_hub_screen.cpp"
