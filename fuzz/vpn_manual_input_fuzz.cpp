// Fuzz entry for the text a user pastes into the VPN import field: what it is taken for, the
// error for a subscription body without nodes with the log's quote of it, and the developer-log form of a failure.
// Nothing here throws or reaches the network. Besides crashes and sanitizer reports, a broken
// promise is a finding: an app link that imports only ever names a fetchable subscription, the
// user's text quotes nothing of a body, the log's quote never ends in half a character, and the log form keeps no link or token.

#include "vpn/subscriptions/vpn_manual_input.h"
#include "vpn/links/vpn_subscription_url.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"

#include <QtCore/QByteArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void manualInputFuzzCheck(bool promise) {
    if (!promise)
        std::abort();
}

const bool manualInputFuzzQuiet = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("Vpn.warning=false\nVpn.info=false\nVpn.debug=false"));
    return true;
}();

bool manualInputFuzzIsAppLink(const QString &text) {
    for (const char *scheme : {"happ://", "v2raytun://", "hiddify://", "thepelora://"})
        if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

void checkClassification(const QString &text) {
    const QString trimmed = text.trimmed();
    const VpnManualInput input = VpnManualInput::classify(text);
    manualInputFuzzCheck((input.kind == VpnManualInput::Kind::empty) == trimmed.isEmpty());
    manualInputFuzzCheck(input.nodes.isEmpty() == (input.kind != VpnManualInput::Kind::shareLinks));
    switch (input.kind) {
    case VpnManualInput::Kind::jsonConfig:
        manualInputFuzzCheck(input.value == trimmed);
        manualInputFuzzCheck(trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('[')));
        break;
    case VpnManualInput::Kind::subscription:
        manualInputFuzzCheck(!input.value.trimmed().isEmpty());
        if (manualInputFuzzIsAppLink(trimmed))
            manualInputFuzzCheck(VpnSubscriptionUrl::isFetchable(VpnSubscriptionUrl::resolve(input.value)));
        break;
    case VpnManualInput::Kind::order:
        manualInputFuzzCheck(manualInputFuzzIsAppLink(trimmed) && !input.value.trimmed().isEmpty());
        break;
    case VpnManualInput::Kind::shareLinks:
        for (const VpnProfile &node : input.nodes)
            manualInputFuzzCheck(!node.id.isEmpty() && !VpnSubscriptionParser::configurationOf(node).isEmpty());
        break;
    case VpnManualInput::Kind::empty:
    case VpnManualInput::Kind::invalid:
        manualInputFuzzCheck(input.value.isEmpty());
        break;
    }
}

void checkNoNodesMessage(const QString &body) {
    // What the user reads tells the body's size in bytes and quotes none of it.
    manualInputFuzzCheck(VpnImportText::noNodesMessage(body)
                         == VpnImportText::noNodesMessage(QString(body.toUtf8().size(), QLatin1Char('x'))));
    // The log's quote: the body, or its start and "…", never half a character.
    const QString quoted = VpnImportText::bodyStart(body);
    if (body.size() <= VpnImportText::kBodyPreviewChars) {
        manualInputFuzzCheck(quoted == body);
        return;
    }
    manualInputFuzzCheck(quoted.endsWith(QStringLiteral("…")));
    const QString start = quoted.chopped(1);
    manualInputFuzzCheck(start.size() <= VpnImportText::kBodyPreviewChars && body.startsWith(start));
    manualInputFuzzCheck(start.isEmpty() || !start.back().isHighSurrogate());
}

void checkLogForm(const QString &text) {
    static const QRegularExpression longHex(QStringLiteral("[0-9A-Fa-f]{32}"));
    const QString logged = VpnImportText::forLog(text);
    manualInputFuzzCheck(!longHex.match(logged).hasMatch());
    for (qsizetype at = logged.indexOf(QLatin1String("://")); at >= 0; at = logged.indexOf(QLatin1String("://"), at + 1))
        manualInputFuzzCheck(logged.mid(at + 3, 1) == QStringLiteral("…"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    (void)manualInputFuzzQuiet;
    const QString text = QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkClassification(text);
    checkNoNodesMessage(text);
    checkLogForm(text);
    return 0;
}
