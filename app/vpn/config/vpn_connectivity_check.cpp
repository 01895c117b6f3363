/*
 * Serves the probe list from a test override or, when that is empty, from kUrls, converted afresh
 * on each call. Clearing the override is therefore all the reset needs to bring the defaults back.
 */
#include "vpn/config/vpn_connectivity_check.h"

#include "reset_registry.h"

namespace VpnConnectivityCheck {

namespace {

QStringList &probeUrlOverride() {
    static QStringList urls;
    PELORA_REGISTER_RESET("VpnConnectivityCheck", [] { urls.clear(); });
    return urls;
}

} // namespace

QStringList probeUrls() {
    if (const QStringList &custom = probeUrlOverride(); !custom.isEmpty())
        return custom;
    QStringList urls;
    for (const std::string_view url : kUrls)
        urls << QString::fromLatin1(url.data(), qsizetype(url.size()));
    return urls;
}

void setProbeUrlsForTesting(QStringList urls) { probeUrlOverride() = std::move(urls); }

} // namespace VpnConnectivityCheck
