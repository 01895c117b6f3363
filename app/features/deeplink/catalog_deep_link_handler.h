#pragma once

#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

// The catalogue side of incoming links: parses a link and applies its intent (deferred until
// onboarding has been seen). The catalogue registers the real handler; the default one only
// logs that the link was not handled.
class CatalogDeepLinkHandler {
public:
    virtual ~CatalogDeepLinkHandler() = default;

    virtual QCoro::Task<> handleUri(QUrl link) = 0;
    // Applies a link kept while onboarding had not been seen.
    virtual QCoro::Task<> flushPendingIfAny() = 0;

    static CatalogDeepLinkHandler &instance();
    static void setInstance(std::shared_ptr<CatalogDeepLinkHandler> handler);
};
