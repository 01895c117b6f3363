#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// An Xray configuration comes from a subscription or a paste: nobody the user trusts wrote it.
// What the core receives is rebuilt from what a VPN node is known to need: the sections and
// fields the client writes itself or reads from share links, at every depth. Everything else
// goes: other sections (reverse, inboundDetour, api, policy, fakedns, ...), file paths, unix
// sockets, socket options (the tunnel sets its mark afterwards), inbounds other than a local
// SOCKS one (the tunnel puts its own in their place). The core reads keys without regard to
// letter case, so they are matched the same way and come out spelled as the core documents
// them; values are kept as written.
namespace ImportedConfigFilter {

using Json = nlohmann::ordered_json;

struct Outcome {
    // Where each removed value was, e.g. "reverse", "log.access",
    // "outbounds[0].streamSettings.sockopt.tproxy".
    QStringList removed;
    // Why the document is refused, in the user's words; the configuration is then unchanged.
    std::optional<QString> refusal;
    // The same for a log line.
    QString refusalDetail;
};

// Rebuilds config in place from the known fields. Refuses (and leaves config as it was) a
// document with two keys in one object that differ only in letter case, whichever the core
// would take; and a value that is no object. An outbound whose protocol, transport or security
// is not one the client knows goes whole, never half-configured.
Outcome keepKnown(Json &config);

// The first pair of keys in one object that the core would take for the same key, as a refusal
// for the user; none when there is none.
std::optional<QString> caseClash(const Json &config, QString *detail = nullptr);

// Whether config holds an outbound a connection could use (not only freedom, blackhole or dns).
bool hasUsableOutbound(const Json &config);

// The key as the core compares keys: ASCII letters and the two other letters that Go folds
// into ASCII (the long s and the Kelvin sign) in lower case, every other byte as it is.
std::string foldedKey(std::string_view key);

} // namespace ImportedConfigFilter
