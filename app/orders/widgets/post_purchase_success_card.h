#pragma once

#include "widgets/kit/style/kit_theme.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class KitButton;
class KitLabel;

// The first step's text for the address the link was mailed to.
QString postPurchaseStepEmailBody(const QString &email);

// A rounded box tinted with one palette role: fill and border at their own opacities. The
// success card (accent), the slow-mode banner and the failed hand-off (warning).
class OrderTintBox : public QWidget {
public:
    OrderTintBox(KitColor fill, qreal fillOpacity, std::optional<KitColor> border, qreal borderOpacity, qreal radius,
                 QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitColor mFill;
    qreal mFillOpacity;
    std::optional<KitColor> mBorder;
    qreal mBorderOpacity;
    qreal mRadius;
};

// One numbered step of the success card. Objects: "stepNumber", "stepTitle", "stepBody".
class StepRow : public QWidget {
    Q_OBJECT
public:
    StepRow(const QString &number, const QString &title, const QString &body, QWidget *parent = nullptr);
    QString body() const;

private:
    KitLabel *mBody;
};

// "Подписка готова" with the three ways to use it: the e-mail, this application, other clients.
// Without a URL it says the link is being prepared; with one it offers to copy it.
// Objects: "postPurchaseSuccessCard", "successCardStep1".."3", "successCardPreparing",
// "successCardCopy".
class PostPurchaseSuccessCard : public OrderTintBox {
    Q_OBJECT
public:
    PostPurchaseSuccessCard(std::optional<QString> subscriptionUrl, bool compact, QWidget *parent = nullptr);

    StepRow *step(int index) const { return mSteps.value(index); }

private:
    QList<StepRow *> mSteps;
};

// "Обработка дольше обычного…" while the order is polled slowly. Object "orderStatusSlowBanner".
class SlowModeBanner : public OrderTintBox {
    Q_OBJECT
public:
    explicit SlowModeBanner(QWidget *parent = nullptr);
};

// Copies url and says so in the 4 s snack "Ссылка скопирована" (while context is shown).
void copySubscriptionUrl(QWidget *context, const QString &url);

// The sheet over context's page after a purchase: the compact card, "Открыть VPN" (closes the
// sheet, then opens the VPN tab with the URL), "Скопировать ссылку" with a URL, "Позже".
// Completes when the sheet has closed. ModalAnswers name: kPostPurchaseSheetName.
inline constexpr const char *kPostPurchaseSheetName = "post_purchase_success";
QCoro::Task<> showPostPurchaseSuccessSheet(QWidget *context, QString orderId, QString subscriptionUrl);
