#pragma once

#include "widgets/kit/web/web_page_route.h"

#include <qcoro/qcorotask.h>

// Apple's standard licence agreement for App Store applications, in a web page route titled
// "Terms of Use (EULA)" with a centred progress indicator while it loads. Nothing is
// intercepted beyond the route's own rule: links of the web load in the page.
class AppleEulaWebViewScreen {
public:
    AppleEulaWebViewScreen() = delete;

    static inline const QString kRouteName = QStringLiteral("apple_eula");
    static inline const QString kTitle = QStringLiteral("Terms of Use (EULA)");

    // The route's options: the licence page's address (LegalCatalog::appleEulaUrl), the title.
    static WebPageOptions options();
    // Pushes the licence page on the navigator of context; completes when it has closed.
    static QCoro::Task<> open(QWidget *context);

    // Tests load a page of their own in place of Apple's; an invalid URL restores it.
    static void setUrlForTesting(const QUrl &url);
};
