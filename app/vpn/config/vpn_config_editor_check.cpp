#include "vpn/config/vpn_config_editor_check.h"

#include "imported_config_filter.h"
#include "json_nesting.h"
#include "utils/json_reader.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

namespace VpnConfigEditorCheck {

QString templateText() {
    return QStringLiteral("{\n  \"remarks\": \"Мой узел\",\n  \"outbounds\": []\n}");
}

std::optional<QString> validate(const QString &text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    const QString invalid = QStringLiteral("Некорректный JSON: ");
    try {
        if (!jsonNestingWithin(std::string_view(bytes.constData(), size_t(bytes.size())), json::maxParseDepth))
            return invalid + QStringLiteral("вложенность глубже %1 уровней").arg(json::maxParseDepth);
        const Json decoded = Json::parse(bytes.constBegin(), bytes.constEnd());
        if (!decoded.is_object())
            return QStringLiteral("Ожидается JSON-объект");
        const QString normalized = VpnXrayConfigNormalizer::normalizeForConnect(json::dumpQ(decoded));
        return VpnXrayConfigNormalizer::validateForEngine(normalized);
    } catch (const std::exception &) {
        return invalid + VpnXrayConfigNormalizer::parseProblem(QString::fromUtf8(bytes));
    }
}

QStringList removedOnConnect(const QString &text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    if (!jsonNestingWithin(std::string_view(bytes.constData(), size_t(bytes.size())), json::maxParseDepth))
        return {};
    Json decoded = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return ImportedConfigFilter::strip(decoded);
}

QString removedNotice(const QStringList &removed) {
    if (removed.isEmpty())
        return {};
    return QStringLiteral("Из конфига убрано (файлы и управление ядром): ") + removed.join(QStringLiteral(", "));
}

} // namespace VpnConfigEditorCheck
