/*
 * Builds the request headers for subscription downloads in two layers: a plain set, and the same
 * set extended with device details that are awaited first.
 */
#include "vpn/subscriptions/vpn_subscription_fetch_headers.h"

#include "vpn/subscriptions/vpn_hwid.h"

TextMap VpnSubscriptionFetchHeaders::baseGet(const std::optional<QString> &ua) {
    // An empty agent counts as none, so the header is never sent blank.
    const QString agent = ua && !ua->isEmpty() ? *ua : QString::fromLatin1(kDefaultUserAgent);
    return TextMap{
        {QStringLiteral("Accept"), QStringLiteral("*/*")},
        {QStringLiteral("Accept-Encoding"), QStringLiteral("identity")},
        {QStringLiteral("User-Agent"), agent},
    };
}

QCoro::Task<TextMap> VpnSubscriptionFetchHeaders::forMirrorGet(std::optional<QString> ua) {
    // Built before the first co_await; the device headers then follow the base ones in sending
    // order.
    TextMap headers = baseGet(ua);
    const QString hwid = co_await VpnHwid::get();
    const VpnDeviceInfo info = co_await VpnHwid::deviceInfo();
    headers.set(QStringLiteral("X-HWID"), hwid);
    headers.set(QStringLiteral("X-Device-ID"), hwid);
    headers.set(QStringLiteral("X-Device-OS"), info.os);
    headers.set(QStringLiteral("X-Ver-OS"), info.osVersion);
    headers.set(QStringLiteral("X-Device-Model"), info.model);
    co_return headers;
}
