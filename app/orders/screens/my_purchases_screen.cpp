#include "orders/screens/my_purchases_screen.h"

#include "haptics/app_haptics.h"
#include "orders/order_list_models.h"
#include "orders/screens/purchase_detail_screen.h"
#include "orders/widgets/order_page_parts.h"
#include "theme/app_palette.h"
#include "widgets/kit/kit_layouts.h"
#include "widgets/kit/kit_page_bar.h"
#include "widgets/kit/kit_text.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/state_view.h"
#include "widgets/kit/widget_guard.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

MyPurchasesScreen::MyPurchasesScreen(QWidget *parent)
    : QWidget(parent), mModel(new MyPurchasesModel(this)), mBody(new QStackedWidget), mState(new KitStateView) {
    setObjectName(QStringLiteral("MyPurchasesScreen"));
    setFocusPolicy(Qt::StrongFocus);
    repaintOnThemeChange(this);
    mState->setObjectName(QStringLiteral("purchasesState"));
    connect(mState, &KitStateView::retryRequested, this,
            [this] { runGuarded(this, QStringLiteral("MyPurchasesScreen.retry"), mModel->load(false)); });
    auto *empty = new KitLabel(QStringLiteral("Покупок пока нет"),
                               KitLabel::style(FontRole::Text, 15, QFont::Normal, KitColor::TextTertiary));
    empty->setObjectName(QStringLiteral("purchasesEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    mEmpty = empty;
    auto *list = new QWidget;
    mRows = new QVBoxLayout(list);
    mRows->setContentsMargins(16, 8, 16, 16);
    mRows->setSpacing(4);
    mBody->addWidget(mState);
    mBody->addWidget(mEmpty);
    mBody->addWidget(orderPageScroll(list, QStringLiteral("purchasesList")));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new KitPageBar(QStringLiteral("Мои покупки")));
    outer->addWidget(mBody, 1);

    connect(mModel, &OrderListModelBase::changed, this, &MyPurchasesScreen::rebuild);
    rebuild();
    mModel->start();
}

void MyPurchasesScreen::rebuild() {
    deleteLayoutWidgets(mRows);
    if (mModel->loading()) {
        mState->setLoading();
        mBody->setCurrentWidget(mState);
        return;
    }
    if (mModel->error()) {
        mState->setError({.title = {}, .text = *mModel->error(), .actionLabel = {}, .icon = 0});
        mBody->setCurrentWidget(mState);
        return;
    }
    if (mModel->orders().isEmpty()) {
        mBody->setCurrentWidget(mEmpty);
        return;
    }
    for (const TariffProposalRequestItem &order : mModel->orders()) {
        const auto provider = orderCatalogProvider(this, order.providerId);
        QWidget *row = makePurchaseRow(order, provider, [this, order] {
            runGuarded(this, QStringLiteral("MyPurchasesScreen.open"), openOrder(order));
        });
        mRows->addWidget(row);
    }
    mRows->addStretch(1);
    mBody->setCurrentIndex(2);
}

QCoro::Task<> MyPurchasesScreen::openOrder(TariffProposalRequestItem order) {
    QPointer<MyPurchasesScreen> self(this);
    co_await AppHaptics::characterWallBeyond();
    if (!self || !isMounted(this))
        co_return;
    const auto provider = orderCatalogProvider(this, order.providerId);
    Navigator &nav = Navigator::of(this);
    auto *page = new PurchaseDetailScreen(std::move(order), provider);
    co_await nav.push(page);
    if (self && isMounted(this))
        co_await mModel->load(true);
}

void MyPurchasesScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

void MyPurchasesScreen::keyPressEvent(QKeyEvent *event) {
    // The list's refresh gesture; the empty list offers none.
    if (event->key() == Qt::Key_F5 && !mModel->loading() && !mModel->error() && !mModel->orders().isEmpty()) {
        runGuarded(this, QStringLiteral("MyPurchasesScreen.refresh"), mModel->load(false));
        return;
    }
    QWidget::keyPressEvent(event);
}
