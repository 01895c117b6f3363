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
    void rebuild();
    QCoro::Task<> openOrder(TariffProposalRequestItem order);

    MyPurchasesModel *mModel;
    QStackedWidget *mBody;
    KitStateView *mState;
    QWidget *mEmpty;
    LazyList *mList;
    LazyVectorModel<TariffProposalRequestItem> mRows;
};
