#pragma once

#include "net/api_client.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Headers of subscription requests, in the order they are sent.
class VpnSubscriptionFetchHeaders {
public:
    VpnSubscriptionFetchHeaders() = delete;

    static constexpr const char *kDefaultUserAgent = "ThePelora/1.0";

    // "Accept" "*/*", "Accept-Encoding" "identity", "User-Agent" ua (the default for none or
    // an empty one).
    static TextMap baseGet(const std::optional<QString> &ua = std::nullopt);
    // baseGet, then the device identity: "X-HWID" and "X-Device-ID" (the device id),
    // "X-Device-OS", "X-Ver-OS", "X-Device-Model". Never fails.
    static QCoro::Task<TextMap> forMirrorGet(std::optional<QString> ua);
    static QCoro::Task<TextMap> forMirrorGet() { return forMirrorGet(std::nullopt); }
};
