#include "features/deeplink/catalog_deep_link_handler.h"

#include "service_slot.h"

#include "utils/app_log.h"

namespace {

class UnhandledCatalogLinks : public CatalogDeepLinkHandler {
public:
    QCoro::Task<> handleUri(QUrl link) override {
        // Scheme and host only: the rest of a link may carry tokens.
        debugPrint(QStringLiteral("CatalogDeepLinkHandler: no catalogue handler, link ignored (%1://%2)")
                       .arg(link.scheme(), link.host()));
        co_return;
    }
    QCoro::Task<> flushPendingIfAny() override { co_return; }
};

} // namespace

PELORA_DEFINE_SERVICE_SLOT(CatalogDeepLinkHandler, UnhandledCatalogLinks)

