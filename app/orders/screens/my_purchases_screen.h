#pragma once

#include "orders/my_orders_service.h"

#include <QtWidgets/QWidget>

class KitStateView;
class MyPurchasesModel;
class QStackedWidget;
class QVBoxLayout;

// "Мои покупки": every order of the user, reloaded silently every 35 s; a row opens the
// purchase detail page and the list reloads silently when it closes.
// Objects: "MyPurchasesScreen", "purchasesState", "purchasesEmpty", "purchaseRow" (one a row).
class MyPurchasesScreen : public QWidget {
    Q_OBJECT
public:
    explicit MyPurchasesScreen(QWidget *parent = nullptr);

    MyPurchasesModel &model() const { return *mModel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    QCoro::Task<> openOrder(TariffProposalRequestItem order);

    MyPurchasesModel *mModel;
    QStackedWidget *mBody;
    KitStateView *mState;
    QWidget *mEmpty;
    QVBoxLayout *mRows;
};
