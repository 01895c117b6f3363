/*
 * Shows the orders held by the model as tiles in a lazy list, or a state view or an empty text in
 * its place. The constructor wires retry, pull and row clicks to the model, draws once and only
 * then starts it. Each change of the model runs rebuild, which picks the page of mBody and refills
 * mRows. A click hands a copy of the order, together with the model, to the detail page.
 */
#include "orders/screens/my_purchases_screen.h"

#include "haptics/app_haptics.h"
#include "orders/order_list_models.h"
#include "orders/screens/purchase_detail_screen.h"
#include "orders/widgets/order_page_parts.h"
#include "theme/app_palette.h"
#include "utils/worker_run.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

#include <utility>

MyPurchasesScreen::MyPurchasesScreen(QWidget *parent)
    : QWidget(parent), mModel(new MyPurchasesModel(this)), mBody(new QStackedWidget), mState(new KitStateView),
      mList(new LazyList), mRows([](const Row &) { return 0; }, [](const Row &row) { return row.order().id; }) {
    setObjectName(QStringLiteral("MyPurchasesScreen"));
    repaintOnThemeChange(this);
    mState->setObjectName(QStringLiteral("purchasesState"));
    connect(mState, &KitStateView::retryRequested, this,
            [this] { runGuarded(this, QStringLiteral("MyPurchasesScreen.retry"), mModel->load(false)); });
    auto *empty = new KitLabel(QStringLiteral("Покупок пока нет"),
                               KitLabel::style(FontRole::Text, 15, QFont::Normal, KitColor::TextTertiary));
    empty->setObjectName(QStringLiteral("purchasesEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    mEmpty = empty;
    mList->setObjectName(QStringLiteral("purchasesList"));
    mList->setContentPadding(QMargins(16, 8, 16, 16));
    mList->setSpacing(4);
    mList->setRowKind<PurchaseRowTile>(0, [this](PurchaseRowTile *row, int index) {
        const TariffProposalRequestItem &order = mRows.at(index).order();
        // Looked up on every bind, so a catalogue that arrives later fills the rows in.
        row->setOrder(order, orderCatalogProvider(this, order.providerId));
        // The same tile can be bound again; without this, old click connections would add up and
        // one click would open several pages.
        row->disconnect(this);
        connect(row, &PurchaseRowTile::clicked, this, [this, row] {
            // Asked at click time, since the tile's row may have changed since the bind; a
            // negative answer drops the click.
            const int at = mList->rowOf(row);
            if (at >= 0)
                runGuarded(this, QStringLiteral("MyPurchasesScreen.open"), openOrder(mRows.at(at).order()));
        });
    }, 68);
    mList->setRefreshHandler([this]() -> QCoro::Task<> { return mModel->load(false); });
    mList->setModel(&mRows);
    mBody->addWidget(mState);
    mBody->addWidget(mEmpty);
    mBody->addWidget(mList);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new KitPageBar(QStringLiteral("Мои покупки")));
    outer->addWidget(mBody, 1);

    connect(mModel, &OrderListModelBase::changed, this, &MyPurchasesScreen::rebuild);
    rebuild();
    mModel->start();
}

MyPurchasesScreen::~MyPurchasesScreen() {
    // The row model goes before the list (a child) does: let go of it first.
    mList->setModel(nullptr);
}

void MyPurchasesScreen::rebuild() {
    // On true the rows and mShownOrders stay as they were.
    if (showOrderListState(*mModel, mState, mBody))
        return;
    if (mModel->orders().isEmpty()) {
        mBody->setCurrentWidget(mEmpty);
        return;
    }
    const QList<TariffProposalRequestItem> &orders = mModel->orders();
    std::vector<Row> rows;
    rows.reserve(size_t(orders.size()));
    // Copying a QList shares its storage, and order() reads through at(), which never detaches, so
    // all rows hold one array.
    for (qsizetype i = 0; i < orders.size(); ++i)
        rows.push_back({orders, i});
    // Must come before the exchange below: while the old rows live they share the old list too,
    // and the reference given to the worker would not be the last.
    mRows.setItems(std::move(rows));
    // The last reference to the list shown before may be this one: freeing 2,000 orders is no
    // work for the UI thread.
    releaseOnWorker(std::exchange(mShownOrders, orders));
    mBody->setCurrentWidget(mList);
}

// Taken by value, so the coroutine keeps its order when a rebuild replaces the rows.
QCoro::Task<> MyPurchasesScreen::openOrder(TariffProposalRequestItem order) {
    co_await PurchaseDetailScreen::openFromList(this, std::move(order), mModel);
}

void MyPurchasesScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_my_purchases_screen.cpp"
