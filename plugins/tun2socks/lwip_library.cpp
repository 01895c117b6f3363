/*
 * Supplies a Library that refuses both requests at once: each returns a filled result holding an
 * error text and a null pointer, not an empty optional, and ignores its arguments. Each
 * createLwipLibrary call makes a new, stateless instance.
 */
#include "lwip_library.h"

namespace Tun2socks {

namespace {

class PendingLwipLibrary final : public Library {
public:
    std::optional<OutlineNewClientResult> newClient(const QString &) override {
        return OutlineNewClientResult{QStringLiteral("the lwIP bridge is not available yet"), nullptr};
    }
    std::optional<ConnectOutlineTunnelResult> connectOutlineTunnel(std::shared_ptr<TunWriter>,
                                                                   std::shared_ptr<OutlineClient>,
                                                                   bool) override {
        return ConnectOutlineTunnelResult{QStringLiteral("the lwIP bridge is not available yet"), nullptr};
    }
};

} // namespace

std::shared_ptr<Library> createLwipLibrary() { return std::make_shared<PendingLwipLibrary>(); }

} // namespace Tun2socks
