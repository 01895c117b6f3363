/*
 * Asks the user to pick one of several pay links in a modal sheet. Each button finishes the sheet
 * with its index, and showPaymentMethodSheet turns that index back into a link. An app-wide flag
 * turns away a second request from before the first wait until the sheet's result is in.
 */
#include "orders/widgets/payment_method_sheet.h"

#include "reset_registry.h"
#include "theme/app_typography.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>


namespace {

// One method sheet at a time, app-wide.
bool &paymentMethodSheetOpen() {
    static bool open = false;
    PELORA_REGISTER_RESET("payment method sheet", [] { open = false; });
    return open;
}

struct PaymentSheetFlagGuard {
    // Clears the flag on every way out of the coroutine, early returns and exceptions included.
    ~PaymentSheetFlagGuard() { paymentMethodSheetOpen() = false; }
};

QWidget *buildPaymentMethodSheet(const QList<CheckoutPayLink> &links) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("paymentMethodSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(0);
    auto *title = new KitLabel(QStringLiteral("Способ оплаты"), KitLabel::style(FontRole::Text, 18, 700, KitColor::TextPrimary));
    title->setObjectName(QStringLiteral("paymentMethodTitle"));
    column->addWidget(title);
    column->addSpacing(12);
    for (int i = 0; i < links.size(); ++i) {
        auto *button = new KitButton(links[i].label, KitButton::Variant::Filled);
        button->setObjectName(QStringLiteral("paymentMethodButton"));
        // The index is the sheet's result, so the buttons must keep the order of links.
        QObject::connect(button, &KitButton::clicked, content, [content, i] { Navigator::finish(content, i); });
        column->addWidget(button);
        column->addSpacing(8);
    }
    return content;
}

} // namespace

QCoro::Task<std::optional<CheckoutPayLink>> showPaymentMethodSheet(QWidget *context, QList<CheckoutPayLink> links) {
    if (paymentMethodSheetOpen() || !context || !isMounted(context) || links.isEmpty())
        co_return std::nullopt;
    // Set before the first co_await, so a second call during the frame wait is already refused.
    // The guard comes after the test above; otherwise a refused call would clear the flag of the
    // sheet still open.
    paymentMethodSheetOpen() = true;
    PaymentSheetFlagGuard clearFlag;
    // The context may be destroyed during the frame wait, so it is tracked and tested again
    // afterwards.
    QPointer<QWidget> guard(context);
    co_await endOfCurrentFrame();
    if (!guard || !isMounted(guard))
        co_return std::nullopt;
    Navigator *root = Navigator::maybeOf(guard, true);
    if (!root)
        co_return std::nullopt;
    ModalContent sheet = [links] { return buildPaymentMethodSheet(links); };
    RouteOptions options;
    options.name = QString::fromLatin1(kPaymentMethodSheetName);
    options.showDragHandle = true;
    options.maxHeightFactor = 1.0;
    const std::optional<int> chosen = co_await showSheet<int>(root, std::move(sheet), std::move(options));
    // A dismissed sheet gives no index, and one outside the list counts as no choice: with three
    // links only 0 to 2 pass.
    if (!chosen || *chosen < 0 || *chosen >= links.size())
        co_return std::nullopt;
    co_return CheckoutPayLink(links[*chosen]);
}
