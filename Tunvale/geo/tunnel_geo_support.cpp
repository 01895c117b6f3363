/*
 * Checks the two geo files on disk, downloads them when they do not fit, and rewrites a
 * configuration to match what they hold. The download and the rewrite meet only through the files
 * in the folder and through geoReady, which both ask, so a download has to end before the rewrite
 * for its files to count. The rewrite builds one category map from geosite.dat and hands it
 * through the routing, DNS and whole-tree passes in turn; each pass returns a new value and leaves
 * its argument alone. An empty map is normal input: geosite entries in lists then vanish instead
 * of expanding.
 */
#include "tunnel_geo_support.h"

#include "geo_files_loader.h"
#include "tunnel_error.h"
#include "tunnel_log_event.h"
#include "vpn_app_group.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <algorithm>
#include <climits>
#include <memory>

namespace TunnelGeoSupport {

namespace {

const QString geoIPFileName = QStringLiteral("geoip.dat");
const QString geoSiteFileName = QStringLiteral("geosite.dat");

// The eleven keys whose non-empty value makes a routing rule match something.
const char *const routingMatcherKeys[] = {"domain", "ip",       "port",      "sourcePort", "network",      "source",
                                          "protocol", "attrs", "inboundTag", "user",      "domainMatcher"};

// Size of a file from its attributes; none when they cannot be read.
std::optional<qint64> geoFileSize(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

QString geoLowered(const std::string &text) {
    return QString::fromStdString(text).toLower();
}

// An empty array passes too, since all_of holds for no elements; filterRouting and filterDns
// therefore erase an empty list like one whose tokens all went.
bool geoIsTextList(const Json &value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json &item) { return item.is_string(); });
}

bool geoIsExternalRef(const QString &lowered) {
    return lowered.startsWith(QLatin1String("ext:")) || lowered.startsWith(QLatin1String("ext-ip:"));
}

// One token as a list of domains treats it: a geosite category becomes its rules (or nothing),
// external references go, anything else stays as written.
void geoExpandToken(const std::string &token, const DomainMap &domainMap, Json &out) {
    const QString lowered = geoLowered(token);
    if (lowered.startsWith(QLatin1String("geosite:"))) {
        // "geosite:" is 8 characters, so "geosite:Google@ads" gives "google@ads" here and "google"
        // after the cut below. The lookup therefore finds only map keys in lower case.
        QString category = lowered.mid(8);
        const qsizetype at = category.indexOf(QLatin1Char('@'));
        if (at >= 0)
            category.truncate(at); // attributes are ignored: the whole category is used
        const auto found = domainMap.constFind(category);
        if (found != domainMap.constEnd()) {
            for (const QString &rule : *found)
                out.push_back(rule.toStdString());
        }
        // Reached for an unknown category as well, so its reference disappears instead of being
        // pushed as written at the end.
        return;
    }
    if (geoIsExternalRef(lowered))
        return;
    out.push_back(token);
}

// Ignores case in the match. The new name does not match again, so the routing pass and the later
// whole-tree pass can both apply this to the same list.
std::string geoIpAlias(const std::string &token) {
    if (geoLowered(token) == QLatin1String("geoip:whitelist"))
        return "geoip:ru-whitelist";
    return token;
}

bool geoIsMatcher(const Json &value) {
    if (value.is_array())
        return !value.empty();
    if (value.is_string())
        return !value.get_ref<const std::string &>().empty();
    return false;
}

void geoLog(const QString &progress) {
    VpnAppGroup::TunnelLog::append(TunnelLogEvent::geoLine(progress));
}

} // namespace

// geoip.dat is held to the lower limit only, geosite.dat to both: 999 bytes fail for either,
// 600000 bytes for geosite.dat alone. A file that vanishes between the existence test and the size
// reading raises no objection here.
bool geoReady(const QString &geoDir) {
    const QDir folder(geoDir);
    const QString geoIPPath = folder.filePath(geoIPFileName);
    const QString geoSitePath = folder.filePath(geoSiteFileName);
    if (!QFileInfo::exists(geoIPPath) || !QFileInfo::exists(geoSitePath))
        return false;
    if (const auto size = geoFileSize(geoIPPath); size && *size < minGeoFileBytes)
        return false;
    if (const auto size = geoFileSize(geoSitePath))
        return *size >= minGeoFileBytes && *size <= maxGeoSiteBytes;
    return true;
}

QCoro::Task<void> ensureGeoFiles(QString geoDir, quint64 timeoutSeconds) {
    if (geoReady(geoDir)) {
        geoLog(QStringLiteral("already present"));
        co_return;
    }
    geoLog(QStringLiteral("downloading geoip.dat + geosite.dat…"));

    const auto loader = GeoFilesLoader::create();
    // The time-out decides the outcome and ends the transfers at once (the files they replace stay
    // as they were); a single-shot timer holds at most INT_MAX ms, so longer waits re-arm it.
    auto timedOut = std::make_shared<bool>(false);
    // The clamp comes before the multiplication, which could otherwise wrap; the largest product
    // is 18446744073000 ms. Zero gives a timer that fires as soon as the event loop reaches it.
    auto remainingMs = std::make_shared<quint64>(std::min(timeoutSeconds, maxTimeoutSeconds) * 1000);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::CoarseTimer);
    // Takes one slice off the remaining time and waits for it. For 3000000 s the first call waits
    // 2147483647 ms and leaves 852516353, the second waits those and leaves 0, which the handler
    // reads as the time-out.
    const auto arm = [&timer, remainingMs] {
        const quint64 step = std::min<quint64>(*remainingMs, INT_MAX);
        *remainingMs -= step;
        timer.start(int(step));
    };
    // The loader is held weakly, so the connection does not prolong its life; the queued call
    // takes a strong reference, which keeps it alive until abort has run.
    QObject::connect(&timer, &QTimer::timeout, &timer, [arm, remainingMs, timedOut, weakLoader = std::weak_ptr(loader)] {
        if (*remainingMs > 0) {
            arm();
            return;
        }
        *timedOut = true;
        // Queued: an aborted transfer resumes this call, which must not end inside its own timer.
        if (const auto held = weakLoader.lock())
            QMetaObject::invokeMethod(held.get(), [held] { held->abort(); }, Qt::QueuedConnection);
    });
    arm();

    // The error is stored instead of passed on at once, because an abort by the time-out may
    // surface as a download error and the time-out is judged first.
    std::exception_ptr downloadError;
    try {
        co_await loader->loadGeoFiles(geoDir);
    } catch (...) {
        downloadError = std::current_exception();
    }
    // Once stopped, the timer can no longer set the flag, so the test below sees a settled value.
    // A time-out that fired wins even if the transfers finished before the queued abort ran.
    timer.stop();
    if (*timedOut) {
        throw TunnelError(TunnelErrorCode::geoDownloadTimedOut,
                          QStringLiteral("Таймаут загрузки geo-файлов"));
    }
    if (downloadError)
        std::rethrow_exception(downloadError);
    // A download without an error is not enough: the files must pass the same test as at the
    // start.
    if (!geoReady(geoDir))
        throw TunnelError(TunnelErrorCode::geoNotLoaded, QStringLiteral("geo-файлы не загрузились"));
    geoLog(QStringLiteral("download OK"));
}

// Keeps the order of the tokens and does not merge repeated rules. Elements that are not text are
// dropped, so deepExpandGeosite walks mixed lists itself.
Json expandDomainTokens(const Json &tokens, const DomainMap &domainMap) {
    Json out = Json::array();
    if (!tokens.is_array())
        return out;
    for (const Json &token : tokens) {
        if (token.is_string())
            geoExpandToken(token.get_ref<const std::string &>(), domainMap, out);
    }
    return out;
}

Json expandIpTokens(const Json &tokens) {
    Json out = Json::array();
    if (!tokens.is_array())
        return out;
    for (const Json &token : tokens)
        out.push_back(token.is_string() ? Json(geoIpAlias(token.get_ref<const std::string &>())) : token);
    return out;
}

// Prefers the first outbound whose text tag is neither "direct" nor "block", else takes the first
// outbound's tag whatever it is: "direct", "node1" give "node1", while "block", "direct" give
// "block". One element that is no object gives none for the whole list.
std::optional<std::string> proxyTag(const Json &config) {
    if (!config.is_object())
        return std::nullopt;
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array() || outbounds->empty())
        return std::nullopt;
    if (!std::all_of(outbounds->begin(), outbounds->end(), [](const Json &item) { return item.is_object(); }))
        return std::nullopt;
    for (const Json &outbound : *outbounds) {
        const auto tag = outbound.find("tag");
        if (tag != outbound.end() && tag->is_string() && *tag != "direct" && *tag != "block")
            return tag->get<std::string>();
    }
    const Json &first = outbounds->front();
    const auto tag = first.find("tag");
    if (tag != first.end() && tag->is_string())
        return tag->get<std::string>();
    return std::nullopt;
}

// Each rule has its domain list and its ip list reduced before its matchers are tested, since
// either step can take its last one. An unexpected shape, even one rule that is no object, returns
// the configuration unchanged.
Json filterRouting(const Json &config, const DomainMap &domainMap, bool geoipOk) {
    if (!config.is_object() || config.empty())
        return config;
    const auto routingIt = config.find("routing");
    if (routingIt == config.end() || !routingIt->is_object() || routingIt->empty())
        return config;
    const auto rulesIt = routingIt->find("rules");
    if (rulesIt == routingIt->end() || !rulesIt->is_array())
        return config;
    if (!std::all_of(rulesIt->begin(), rulesIt->end(), [](const Json &rule) { return rule.is_object(); }))
        return config;

    Json kept = Json::array();
    for (Json rule : *rulesIt) {
        if (const auto domain = rule.find("domain"); domain != rule.end() && geoIsTextList(*domain)) {
            Json expanded = expandDomainTokens(*domain, domainMap);
            if (expanded.empty())
                rule.erase(domain);
            else
                *domain = std::move(expanded);
        }
        if (const auto ip = rule.find("ip"); ip != rule.end() && geoIsTextList(*ip)) {
            Json filtered = Json::array();
            // The alias is applied before the filter, so a renamed token is judged as a geoip
            // reference too. get_ref throws on anything but text, which the geoIsTextList test
            // above rules out.
            for (const Json &token : expandIpTokens(*ip)) {
                const QString lowered = geoLowered(token.get_ref<const std::string &>());
                if (lowered.startsWith(QLatin1String("geoip:")) && !geoipOk)
                    continue;
                if (geoIsExternalRef(lowered))
                    continue;
                filtered.push_back(token);
            }
            if (filtered.empty())
                rule.erase(ip);
            else
                *ip = std::move(filtered);
        }
        // A rule left with, say, only its type and outboundTag has no condition of its own and
        // must not reach the core.
        const bool matches = std::any_of(std::begin(routingMatcherKeys), std::end(routingMatcherKeys), [&rule](const char *key) {
            const auto value = rule.find(key);
            return value != rule.end() && geoIsMatcher(*value);
        });
        if (matches)
            kept.push_back(std::move(rule));
    }
    // Also true for a rules array that was empty from the start. The substitute sends all TCP and
    // UDP to the outbound that proxyTag finds, or to the literal tag "proxy" when it finds none.
    if (kept.empty()) {
        kept.push_back({{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", proxyTag(config).value_or("proxy")}});
    }

    Json result = config;
    result["routing"]["rules"] = std::move(kept);
    return result;
}

// Servers keep their number and order: one written as plain text passes through, and one whose
// domains list empties loses that key but stays.
Json filterDns(const Json &config, const DomainMap &domainMap) {
    if (!config.is_object() || config.empty())
        return config;
    const auto dnsIt = config.find("dns");
    if (dnsIt == config.end() || !dnsIt->is_object() || dnsIt->empty())
        return config;
    const auto serversIt = dnsIt->find("servers");
    if (serversIt == dnsIt->end() || !serversIt->is_array())
        return config;

    Json servers = Json::array();
    for (Json server : *serversIt) {
        if (server.is_object() && !server.empty()) {
            if (const auto domains = server.find("domains"); domains != server.end() && geoIsTextList(*domains)) {
                Json expanded = expandDomainTokens(*domains, domainMap);
                if (expanded.empty())
                    server.erase(domains);
                else
                    *domains = std::move(expanded);
            }
        }
        servers.push_back(std::move(server));
    }
    Json result = config;
    result["dns"]["servers"] = std::move(servers);
    return result;
}

// Reaches lists the two earlier passes do not know, at any depth. A list whose tokens all go stays
// as an empty array, and text directly under an object key is returned as it is, so "domain":
// "geosite:x" survives to be counted afterwards.
Json deepExpandGeosite(const Json &value, const DomainMap &domainMap) {
    if (value.is_array()) {
        if (geoIsTextList(value))
            return expandDomainTokens(value, domainMap);
        Json out = Json::array();
        for (const Json &item : value) {
            // One token may become several elements of this array, which a recursive call
            // returning a single value could not express.
            if (item.is_string())
                geoExpandToken(item.get_ref<const std::string &>(), domainMap, out);
            else
                out.push_back(deepExpandGeosite(item, domainMap));
        }
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The domain treatment would leave "geoip:whitelist" without its alias.
            if (it.key() == "ip" && geoIsTextList(it.value()))
                out[it.key()] = expandIpTokens(it.value());
            else
                out[it.key()] = deepExpandGeosite(it.value(), domainMap);
        }
        return out;
    }
    return value;
}

qint64 countGeositeReferences(const Json &value) {
    if (value.is_string())
        return geoLowered(value.get_ref<const std::string &>()).contains(QLatin1String("geosite:")) ? 1 : 0;
    qint64 count = 0;
    if (value.is_array() || value.is_object()) {
        for (const Json &item : value)
            count += countGeositeReferences(item);
    }
    return count;
}

Json deepRemoveGeosite(const Json &value) {
    const auto isGeositeText = [](const Json &item) {
        return item.is_string() && geoLowered(item.get_ref<const std::string &>()).startsWith(QLatin1String("geosite:"));
    };
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &item : value) {
            if (!isGeositeText(item))
                out.push_back(deepRemoveGeosite(item));
        }
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isGeositeText(it.value()))
                continue;
            Json cleaned = deepRemoveGeosite(it.value());
            // Only these two keys go with their empty list: {"domains": ["geosite:a"]} becomes {},
            // while the same list under another key stays as [].
            if (cleaned.is_array() && cleaned.empty() && (it.key() == "domain" || it.key() == "domains"))
                continue;
            out[it.key()] = std::move(cleaned);
        }
        return out;
    }
    return value;
}

Json sanitizeConfigForGeo(const Json &config, const QString &geoDir) {
    const bool ready = geoReady(geoDir);
    const QString geoSitePath = QDir(geoDir).filePath(geoSiteFileName);
    const qint64 datBytes = geoFileSize(geoSitePath).value_or(-1);

    DomainMap domainMap;
    // Being ready limits a file of known size to 500000 bytes before readAll takes it into memory.
    // If the file cannot be opened, the map stays empty and the passes below still run.
    if (ready) {
        QFile file(geoSitePath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!bytes.isEmpty())
                domainMap = GeoSiteProto::domainsByCategory(bytes);
        }
    }
    const qsizetype whitelistDomains = domainMap.value(QStringLiteral("whitelist")).size();
    geoLog(QStringLiteral("ready=%1, datBytes=%2, mapCats=%3, whitelistDomains=%4")
               .arg(ready ? QStringLiteral("true") : QStringLiteral("false"))
               .arg(datBytes)
               .arg(domainMap.size())
               .arg(whitelistDomains));

    // The routing and DNS passes remove keys whose lists emptied, which the general expansion does
    // not do. Removal has to come last, since it would delete references the map could still
    // resolve.
    Json result = filterRouting(config, domainMap, ready);
    result = filterDns(result, domainMap);
    result = deepExpandGeosite(result, domainMap);
    const qint64 refs = countGeositeReferences(result);
    geoLog(QStringLiteral("geositeRefsAfter=%1").arg(refs));
    if (refs >= 1)
        result = deepRemoveGeosite(result);
    return result;
}

} // namespace TunnelGeoSupport
