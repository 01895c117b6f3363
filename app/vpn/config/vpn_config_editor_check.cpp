/*
 * Checks a typed configuration in stages and returns the first problem as the user's message, or
 * nothing when all stages pass. validate judges the text without changing it, while
 * removedOnConnect parses it again and lists what would be dropped.
 */
#include "vpn/config/vpn_config_editor_check.h"

#include "imported_config_filter.h"
#include "node_json_reader.h"
#include "utils/json_reader.h"
#include "vpn/config/vpn_direct_rules.h"
#include "vpn/config/vpn_local_addresses.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

namespace VpnConfigEditorCheck {

QString templateText() {
    return QStringLiteral("{\n  \"remarks\": \"Мой узел\",\n  \"outbounds\": []\n}");
}

std::optional<QString> validate(const QString &text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    const QString invalid = QStringLiteral("Некорректный JSON: ");
    NodeJsonReader::Failure failure;
    const auto decoded = NodeJsonReader::parse(std::string_view(bytes.constData(), size_t(bytes.size())), &failure);
    if (!decoded) {
        // A syntax failure takes its wording from parseProblem, which gets the same trimmed text;
        // other failures describe themselves.
        if (failure.kind == NodeJsonReader::Failure::Kind::syntax)
            return invalid + VpnXrayConfigNormalizer::parseProblem(QString::fromUtf8(bytes));
        return invalid + failure.russian();
    }
    if (!decoded->is_object())
        return QStringLiteral("Ожидается JSON-объект");
    if (auto clash = ImportedConfigFilter::caseClash(*decoded))
        return clash;
    const QString normalized = VpnXrayConfigNormalizer::normalizeForConnect(json::dumpQ(*decoded));
    if (auto problem = VpnXrayConfigNormalizer::validateForEngine(normalized))
        return problem;
    // Typed here, the node may name the user's own server on their network, and nothing else local.
    Json known = *decoded;
    // Filtering a copy first means that a local address inside a part keepKnown drops does not
    // cause a refusal.
    ImportedConfigFilter::keepKnown(known);
    if (const auto local = VpnLocalAddresses::find(known, VpnNodeOrigin::user))
        return VpnLocalAddresses::refusal(*local, VpnNodeOrigin::user);
    return std::nullopt;
}

QStringList removedOnConnect(const QString &text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    auto decoded = NodeJsonReader::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!decoded)
        return {};
    // keepKnown edits the parsed document before removeBroad sees it, so the rule numbers in the
    // labels count the rules it left, which may differ from positions in the typed text.
    QStringList removed = ImportedConfigFilter::keepKnown(*decoded).removed;
    for (const QString &place : VpnDirectRules::removeBroad(*decoded))
        removed << VpnDirectRules::removedLabel(place);
    return removed;
}

QString removedNotice(const QStringList &removed) {
    if (removed.isEmpty())
        return {};
    return QStringLiteral("Из конфига убрано то, что узлу VPN не нужно: ") + removed.join(QStringLiteral(", "));
}

} // namespace VpnConfigEditorCheck
