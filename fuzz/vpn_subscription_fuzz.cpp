// Fuzz entry for a subscription body as the VPN client reads it: JSON configuration documents,
// share links plain, in Base64 or inside a JSON document. Parsing never throws and never fails;
// a crash, a sanitizer report or a broken promise checked below is a finding.

#include "utils/json_reader.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <QtCore/QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void subscriptionFuzzCheck(bool condition) {
    if (!condition)
        std::abort();
}

// Every dropped link is logged; a fuzzing run would drown in it.
const bool subscriptionFuzzQuiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    (void)subscriptionFuzzQuiet;
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<VpnProfile> profiles = VpnSubscriptionParser::parseProfiles(body);
    const QStringList links = VpnSubscriptionParser::extractShareLinks(body);
    const bool fromJson = !VpnSubscriptionParser::parseJsonConfigProfiles(body).isEmpty();

    qsizetype previous = -1;
    for (const VpnProfile &p : profiles) {
        const QString prefix = fromJson ? QStringLiteral("json_") : QStringLiteral("node_");
        subscriptionFuzzCheck(p.id.startsWith(prefix));
        bool ok = false;
        const qsizetype position = p.id.mid(prefix.size()).toLongLong(&ok);
        subscriptionFuzzCheck(ok && position > previous);
        previous = position;
        if (fromJson) {
            subscriptionFuzzCheck(p.link == QStringLiteral("xray-json://") + QString::number(position));
        } else {
            // A node's link is the extracted link at its position, trimmed.
            subscriptionFuzzCheck(position < links.size() && p.link == links[position].trimmed());
            subscriptionFuzzCheck(p.protocolLabel.has_value());
        }
        subscriptionFuzzCheck(!p.remarks.isEmpty() && !p.displayName().isEmpty() && !p.delayMs);
        // What the node connects with (built again from a link) is a configuration the
        // normaliser lets run.
        const QString configuration = VpnSubscriptionParser::configurationOf(p);
        const auto config = json::tryParse(configuration);
        subscriptionFuzzCheck(config && config->is_object());
        subscriptionFuzzCheck(!VpnXrayConfigNormalizer::validateForEngine(
            VpnXrayConfigNormalizer::normalizeForConnect(configuration)));
    }

    // The parser's shortcut to the verdict says what normalising and validating say.
    if (const auto decoded = json::tryParse(body)) {
        subscriptionFuzzCheck(VpnXrayConfigNormalizer::connectVerdict(body, *decoded) ==
                              VpnXrayConfigNormalizer::validateForEngine(
                                  VpnXrayConfigNormalizer::normalizeForConnect(body)));
    }
    return 0;
}
