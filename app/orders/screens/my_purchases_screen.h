#pragma once

#include "orders/my_orders_service.h"

#include <QtWidgets/QWidget>

#include "utils/lazy_list_model.h"

class KitStateView;
class LazyList;
class MyPurchasesModel;
class QStackedWidget;

// "Мои покупки": every order of the user, reloaded silently every 35 s; a row opens the
// purchase detail page and the list reloads silently when it closes.
// The list refreshes with a pull (or F5). Objects: "MyPurchasesScreen", "purchasesState",
// "purchasesEmpty", "purchasesList", "purchaseRow" (one a row shown).
class MyPurchasesScreen : public QWidget {
    Q_OBJECT
public:
    explicit MyPurchasesScreen(QWidget *parent = nullptr);
    ~MyPurchasesScreen() override;

    MyPurchasesModel &model() const { return *mModel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // A row: its place in the order list shown last, which the rows share rather than copy
    // (2,000 orders with their tariff documents took 4 ms to copy on every load).
    struct Row {
        QList<TariffProposalRequestItem> orders;
        qsizetype index = 0;
        const TariffProposalRequestItem &order() const { return orders.at(index); }
    };

    void rebuild();
    QCoro::Task<> openOrder(TariffProposalRequestItem order);

    MyPurchasesModel *mModel;
    QStackedWidget *mBody;
    KitStateView *mState;
    QWidget *mEmpty;
    LazyList *mList;
    LazyVectorModel<Row> mRows;
    // The list the rows share, held until the next one is shown: then let go on a worker.
    QList<TariffProposalRequestItem> mShownOrders;
};
