#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVersionNumber>

#include <nlohmann/json.hpp>

#include <optional>

// What a configuration asks of the core, against what the core found on this machine can do.
// Debian's v2ray stands in for Xray in tests and demos, but it ignores REALITY and the XTLS flows
// and would run such a node without its protection: a node the core cannot run as written is
// refused, never run weaker. Shared by the App (before a connect, and for the settings page) and
// by tunvale (the last word, since it alone knows the core it runs).
namespace CoreRequirements {

struct CoreIdentity {
    enum class Family { xray, v2ray };
    Family family = Family::xray;
    QVersionNumber version;
    QString versionText; // as the core wrote it, e.g. "1.8.4" or "25.1.30"

    // "Xray 1.8.4", "V2Ray 4.34.0"
    QString describe() const;
    bool operator==(const CoreIdentity &) const = default;
};

// The core from the first line of "<core> -version": "Xray 1.8.4 (...)" or "V2Ray 4.34.0 (...)".
// None for anything else.
std::optional<CoreIdentity> identify(const QString &versionOutput);

// One feature of a configuration that only some cores run. A zero minimum means any Xray; a
// non-zero `xrayBefore` means only Xray releases older than it (features Xray later removed).
struct Need {
    QString feature; // what the user reads, e.g. "REALITY", "поток xtls-rprx-vision"
    QVersionNumber xrayFrom;
    QVersionNumber xrayBefore;
    bool operator==(const Need &) const = default;
};

// What the configuration's outbounds need beyond what every core runs, each once, in the
// order found. A value that is no object needs nothing.
QList<Need> needsOf(const nlohmann::ordered_json &config);

// The needs this core does not meet.
QList<Need> unmetBy(const QList<Need> &needs, const CoreIdentity &core);

// The sentence that refuses the node, naming the missing core ("Для этого узла нужен Xray-core:
// …"), or none when the core runs it as written. An unknown core is not judged here.
std::optional<QString> refusal(const nlohmann::ordered_json &config, const std::optional<CoreIdentity> &core);
// The freedom outbound's TLS hello fragmentation ("Обход DPI").
Need tlsFragmentation();
bool canFragment(const CoreIdentity &core);

} // namespace CoreRequirements
