/*
 * Opens Apple's licence page through the shared web page route. The address is chosen at each
 * options() call, so a test has to set its own before open(); the default QUrl a reset leaves is
 * invalid and selects LegalCatalog's address.
 */
#include "legal/screens/apple_eula_webview_screen.h"

#include "legal/legal_catalog.h"
#include "reset_registry.h"

namespace {

QUrl &appleEulaUrlOverride() {
    static QUrl url;
    PELORA_REGISTER_RESET("AppleEulaWebViewScreen.url", [] { url = QUrl(); });
    return url;
}

} // namespace

WebPageOptions AppleEulaWebViewScreen::options() {
    WebPageOptions options;
    const QUrl &testUrl = appleEulaUrlOverride();
    options.url = testUrl.isValid() ? testUrl : LegalCatalog::appleEulaUrl();
    options.title = kTitle;
    options.name = kRouteName;
    options.centredSpinner = true;
    return options;
}

QCoro::Task<> AppleEulaWebViewScreen::open(QWidget *context) {
    WebPageOptions pageOptions = options();
    co_await WebPageRoute::open(context, std::move(pageOptions));
}

void AppleEulaWebViewScreen::setUrlForTesting(const QUrl &url) { appleEulaUrlOverride() = url; }
