#pragma once

#include "navigation/catalog_deep_link_intent.h"

#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

// The catalogue side of incoming links: parses a link and applies its intent through the
// intent bus, or keeps it until onboarding has been seen. Replaceable for tests.
class CatalogDeepLinkHandler {
public:
    virtual ~CatalogDeepLinkHandler() = default;

    // Parses the link with the deep-link router; a catalogue link goes on to handleIntent.
    virtual QCoro::Task<> handleUri(QUrl link);
    // Before onboarding was seen the link is stored; afterwards its intent goes to the bus
    // (an invite's token is stored first).
    virtual QCoro::Task<> handleIntent(CatalogDeepLinkIntentPtr intent, QUrl link);
    // Applies a link kept while onboarding had not been seen.
    virtual QCoro::Task<> flushPendingIfAny();

    static CatalogDeepLinkHandler &instance();
    static void setInstance(std::shared_ptr<CatalogDeepLinkHandler> handler);
};

class CatalogLinkOpener;
// The catalogue's link opener over whichever handler is registered; the start-up hands it down
// (CatalogLinkOpener::provideDefault).
std::shared_ptr<CatalogLinkOpener> makeHandlerCatalogLinkOpener();
