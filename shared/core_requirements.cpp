/*
 * Collects the features that a configuration's outbounds need and that only some cores run, then
 * holds them against the family and version read from the core's own version output. The path is
 * needsOf, then unmetBy, which asks meets about each need, then refusal, which words what is left
 * for the user. Nothing is kept between calls. Version bounds are half-open: xrayFrom itself is
 * enough, xrayBefore itself is already too new, and a null bound leaves that side open.
 */
#include "core_requirements.h"

#include <QtCore/QRegularExpression>

namespace CoreRequirements {

namespace {

using Json = nlohmann::ordered_json;

const QVersionNumber kRealityFrom(1, 8, 0);
const QVersionNumber kVisionFrom(1, 7, 0);
// Xray 1.8.0 dropped the first XTLS (security "xtls" and its direct/origin/splice flows).
const QVersionNumber kLegacyXtlsBefore(1, 8, 0);
// Older releases ignore a freedom outbound's "fragment" without a word.
const QVersionNumber kFragmentFrom(1, 8, 1);

// A missing key, a non-string value and a non-object all read as empty text, so callers treat them
// as unset. The value is trimmed and lower-cased (" Reality " reads as "reality"), but the key
// must match exactly.
QString lowerText(const Json &object, const char *key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>()).trimmed().toLower();
}

// Points into object, so the result is good only while the configuration lives unchanged. A JSON
// null gives a valid pointer, not nullptr.
const Json *member(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void addNeed(QList<Need> &needs, Need need) {
    if (!needs.contains(need))
        needs.append(std::move(need));
}

void addFlowNeed(QList<Need> &needs, const QString &flow) {
    if (flow.isEmpty() || flow == QLatin1String("none"))
        return;
    // Vision must be tested first, since it begins with "xtls-" too: "xtls-rprx-vision-udp443"
    // needs 1.7.0 or later, while "xtls-rprx-direct" needs a release before 1.8.0.
    if (flow.startsWith(QLatin1String("xtls-rprx-vision")))
        addNeed(needs, {QStringLiteral("поток ") + flow, kVisionFrom, {}});
    else if (flow.startsWith(QLatin1String("xtls-")))
        addNeed(needs, {QStringLiteral("поток ") + flow, {}, kLegacyXtlsBefore});
}

// The users' flows of a VLESS outbound: under vnext, or in the flat form newer releases accept.
void addFlowNeeds(QList<Need> &needs, const Json &settings) {
    addFlowNeed(needs, lowerText(settings, "flow"));
    const Json *vnext = member(settings, "vnext");
    if (!vnext || !vnext->is_array())
        return;
    for (const Json &server : *vnext) {
        const Json *users = member(server, "users");
        if (!users || !users->is_array())
            continue;
        for (const Json &user : *users)
            addFlowNeed(needs, lowerText(user, "flow"));
    }
}

// Xray 1.8.0 meets REALITY but not the old XTLS; 1.7.5 is the other way round. V2Ray fails every
// need, even one without bounds.
bool meets(const Need &need, const CoreIdentity &core) {
    if (core.family != CoreIdentity::Family::xray)
        return false;
    if (!need.xrayFrom.isNull() && core.version < need.xrayFrom)
        return false;
    if (!need.xrayBefore.isNull() && core.version >= need.xrayBefore)
        return false;
    return true;
}

QString describeNeed(const Need &need, const CoreIdentity &core) {
    if (core.family != CoreIdentity::Family::xray)
        return need.feature;
    if (!need.xrayBefore.isNull())
        return need.feature + QStringLiteral(" (только версии до ") + need.xrayBefore.toString() + QLatin1Char(')');
    if (!need.xrayFrom.isNull())
        return need.feature + QStringLiteral(" (с версии ") + need.xrayFrom.toString() + QLatin1Char(')');
    return need.feature;
}

} // namespace

QString CoreIdentity::describe() const {
    return (family == Family::xray ? QStringLiteral("Xray ") : QStringLiteral("V2Ray ")) + versionText;
}

std::optional<CoreIdentity> identify(const QString &versionOutput) {
    // A suffix stays in the text but not in the number: "Xray v1.8.4-rc1" gives versionText
    // "1.8.4-rc1" and version 1.8.4, since fromString stops at the first part that is no number.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*(Xray|V2Ray)\s+v?(\d+(?:\.\d+)*\S*))"));
    const auto match = pattern.match(versionOutput);
    if (!match.hasMatch())
        return std::nullopt;
    CoreIdentity core;
    core.family = match.captured(1) == QLatin1String("Xray") ? CoreIdentity::Family::xray : CoreIdentity::Family::v2ray;
    core.versionText = match.captured(2);
    core.version = QVersionNumber::fromString(core.versionText);
    return core;
}

// Built in one place because refusal finds this need again by equality; a second copy with another
// text or bound would not match.
Need tlsFragmentation() { return {QStringLiteral("фрагментация TLS («Обход DPI»)"), kFragmentFrom, {}}; }

bool canFragment(const CoreIdentity &core) { return meets(tlsFragmentation(), core); }

QList<Need> needsOf(const Json &config) {
    QList<Need> needs;
    const Json *outbounds = member(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return needs;
    for (const Json &outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        const QString protocol = lowerText(outbound, "protocol");
        const Json *settings = member(outbound, "settings");
        const Json *stream = member(outbound, "streamSettings");
        const QString security = stream ? lowerText(*stream, "security") : QString();
        const QString network = stream ? lowerText(*stream, "network") : QString();
        if (security == QLatin1String("reality"))
            addNeed(needs, {QStringLiteral("REALITY"), kRealityFrom, {}});
        else if (security == QLatin1String("xtls"))
            addNeed(needs, {QStringLiteral("XTLS"), {}, kLegacyXtlsBefore});
        if (settings && protocol == QLatin1String("vless"))
            addFlowNeeds(needs, *settings);
        if (protocol == QLatin1String("hysteria2") || protocol == QLatin1String("hysteria")
            || network == QLatin1String("hysteria"))
            addNeed(needs, {QStringLiteral("Hysteria2"), {}, {}});
        if (protocol == QLatin1String("wireguard"))
            addNeed(needs, {QStringLiteral("WireGuard"), {}, {}});
        if (network == QLatin1String("xhttp"))
            addNeed(needs, {QStringLiteral("транспорт XHTTP"), {}, {}});
        else if (network == QLatin1String("splithttp"))
            addNeed(needs, {QStringLiteral("транспорт SplitHTTP"), {}, {}});
        if (protocol == QLatin1String("freedom") && settings) {
            // A null fragment counts as not set; any other value, an empty object included, asks
            // for fragmentation.
            if (const Json *fragment = member(*settings, "fragment"); fragment && !fragment->is_null())
                addNeed(needs, tlsFragmentation());
        }
    }
    return needs;
}

QList<Need> unmetBy(const QList<Need> &needs, const CoreIdentity &core) {
    QList<Need> unmet;
    for (const Need &need : needs) {
        if (!meets(need, core))
            unmet.append(need);
    }
    return unmet;
}

std::optional<QString> refusal(const Json &config, const std::optional<CoreIdentity> &core) {
    if (!core)
        return std::nullopt;
    const QList<Need> unmet = unmetBy(needsOf(config), *core);
    if (unmet.isEmpty())
        return std::nullopt;
    QStringList features;
    // Stays true only while each unmet need is one that newer releases dropped. The list is not
    // empty here, so true cannot come from an empty loop.
    bool onlyRemovedFeatures = true;
    bool fragmentation = false;
    for (const Need &need : unmet) {
        features << describeNeed(need, *core);
        onlyRemovedFeatures = onlyRemovedFeatures && !need.xrayBefore.isNull();
        fragmentation = fragmentation || need == tlsFragmentation();
    }
    QString text = QStringLiteral("Для этого узла нужен Xray-core: ") + features.join(QStringLiteral(", ")) +
                   QStringLiteral(". Сейчас ядро VPN — ") + core->describe();
    // An update cannot bring a removed flow back, so when only such needs are unmet the text asks
    // for another node: Xray 1.8.4 with "xtls-rprx-direct" ends there, Xray 1.7.0 with REALITY
    // ends in the update advice.
    if (core->family != CoreIdentity::Family::xray)
        text += QStringLiteral(", оно запустило бы узел не так, как он задан. Установите Xray-core "
                               "(/usr/local/bin/xray) и подключитесь снова.");
    else if (onlyRemovedFeatures)
        text += QStringLiteral(". Попросите у провайдера узел с потоком xtls-rprx-vision.");
    else
        text += QStringLiteral(". Обновите Xray-core (/usr/local/bin/xray) и подключитесь снова.");
    if (fragmentation)
        text += QStringLiteral(" Или выключите «Обход DPI» в настройках VPN.");
    return text;
}

} // namespace CoreRequirements
