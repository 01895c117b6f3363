/*
 * Builds the share text for a provider or tariff, then opens the share sheet with it. Both entry
 * points wait for the text, check that the context widget still exists, and only then pass the
 * content on to the common helper.
 */
#include "choosing/widgets/catalog_share.h"

#include "choosing/catalog_share_text.h"
#include "widgets/kit/platform/share_sheet.h"
#include "widgets/kit/lifetime/widget_guard.h"

namespace {

QCoro::Task<> openCatalogShareSheet(QWidget *context, CatalogShareContent content) {
    ShareOptions options;
    options.subject = std::move(content.subject);
    options.text = std::move(content.text);
    co_await showShareSheet(context, std::move(options));
}

} // namespace

// The provider is taken by value because the coroutine may outlive the caller's own object while
// it waits.
QCoro::Task<> CatalogShare::shareProvider(QWidget *context, CatalogProvider provider) {
    WidgetGuard guard(context);
    CatalogShareContent content = co_await CatalogShareText::forProvider(std::move(provider));
    if (!guard)
        co_return;
    co_await openCatalogShareSheet(context, std::move(content));
}

QCoro::Task<> CatalogShare::shareTariff(QWidget *context, CatalogProvider provider, CatalogTariff tariff) {
    WidgetGuard guard(context);
    CatalogShareContent content = co_await CatalogShareText::forTariff(std::move(provider), std::move(tariff));
    // The widget can be destroyed during the wait above, and context would then dangle, so the
    // guard is tested before the pointer is used again.
    if (!guard)
        co_return;
    co_await openCatalogShareSheet(context, std::move(content));
}
