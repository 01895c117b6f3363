/*
 * Fetches text values over HTTP, keeps them active in memory and mirrors them to a JSON file. All
 * mutable data sits in one shared State: lookups and fetches first load the file into it once, and
 * a fetch coroutine holds its own reference across the network wait. fetchAndActivate() checks the
 * interval, posts the request, lets fetchedValuesOf() turn the answer into a full set of values,
 * then replaces the active set and saves it. A failed fetch throws before that replacement, so the
 * earlier values stay in force.
 */
#include "remote_config/rest_remote_config.h"

#include "json_nesting.h"

#include "firebase_core/firebase_core.h"
#include "http/http_exchange.h"
#include "private_files.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimeZone>
#include <QtCore/QUrlQuery>
#include <QtCore/QUuid>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

Q_LOGGING_CATEGORY(lcRemoteConfig, "remote_config")

namespace {

using Json = nlohmann::ordered_json;

constexpr int storageVersion = 1;
constexpr qint64 maxStoredBytes = 4 * 1024 * 1024;

QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Compact output. The replace handler swaps ill-formed UTF-8 for U+FFFD, where the default handler
// would throw.
std::string dumpJson(const Json &json) { return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// {key: text} from a JSON object; nullopt when it is not an object of texts.
std::optional<QHash<QString, QString>> readEntries(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    QHash<QString, QString> out;
    // All or nothing: one value that is not text, as in {"a":"1","b":2}, rejects the whole object.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_string())
            return std::nullopt;
        out.insert(fromStd(it.key()), fromStd(it.value().get<std::string>()));
    }
    return out;
}

} // namespace

struct RestRemoteConfig::State {
    QString storagePath;
    std::chrono::milliseconds fetchTimeout = defaultFetchTimeout;
    std::chrono::milliseconds minimumFetchInterval = defaultMinimumFetchInterval;
    QHash<QString, QString> defaults;
    QHash<QString, QString> active;
    bool loaded = false;
    std::optional<qint64> fetchedAtMs; // last successful fetch
    QString fetchedFrom;               // host and project of that fetch
    QString instanceId;
    std::function<qint64()> now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    std::unique_ptr<QNetworkAccessManager> network;

    QString path() {
        if (storagePath.isEmpty())
            storagePath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/remote_config.json");
        return storagePath;
    }

    void ensureLoaded() {
        if (loaded)
            return;
        // Set before reading, so a missing or corrupt file is tried once and not on every
        // getString().
        loaded = true;
        QFile file(path());
        if (!file.exists())
            return;
        // The size is checked first, so a file above 4 MiB is not read into memory.
        if (file.size() > maxStoredBytes || !file.open(QIODevice::ReadOnly)) {
            qCWarning(lcRemoteConfig) << "stored values unreadable, ignored:" << file.fileName();
            return;
        }
        const QByteArray bytes = file.readAll();
        const Json doc = parseBoundedJson<Json>(bytes);
        const auto entries = doc.is_object() && doc.contains("entries") ? readEntries(doc["entries"]) : std::nullopt;
        if (!entries) {
            qCWarning(lcRemoteConfig) << "stored values corrupt, ignored:" << file.fileName();
            return;
        }
        active = *entries;
        // Time and source count only as a pair. Without both, the values still become active, but
        // the interval does not hold back the next fetch.
        if (doc.contains("fetchedAtMs") && doc["fetchedAtMs"].is_number_integer()
            && doc.contains("source") && doc["source"].is_string()) {
            fetchedAtMs = doc["fetchedAtMs"].get<qint64>();
            fetchedFrom = fromStd(doc["source"].get<std::string>());
        }
        if (doc.contains("appInstanceId") && doc["appInstanceId"].is_string())
            instanceId = fromStd(doc["appInstanceId"].get<std::string>());
    }

    void save() {
        // QHash has no stable order and ordered_json keeps insertion order, so sorting gives the
        // same values the same order in the file.
        QStringList keys = active.keys();
        std::sort(keys.begin(), keys.end());
        Json entries = Json::object();
        for (const QString &k : keys)
            entries[k.toStdString()] = active.value(k).toStdString();
        Json doc = {{"version", storageVersion},
                    {"source", fetchedFrom.toStdString()},
                    {"fetchedAtMs", fetchedAtMs.value_or(0)},
                    {"appInstanceId", instanceId.toStdString()},
                    {"entries", std::move(entries)}};
        const QString file = path();
        // Stays as the reason when ensureFolder() fails, since writeFile() is then not called.
        // Either failure is only logged: the values remain active in memory.
        QString error = QStringLiteral("cannot create the folder");
        if (!PrivateFiles::ensureFolder(QFileInfo(file).absolutePath())
            || !PrivateFiles::writeFile(file, QByteArray::fromStdString(dumpJson(doc)), &error))
            qCWarning(lcRemoteConfig) << "cannot store activated values:" << error;
    }
};

RestRemoteConfig::RestRemoteConfig(QString storagePath) : mState(std::make_shared<State>()) {
    mState->storagePath = std::move(storagePath);
}

RestRemoteConfig::~RestRemoteConfig() = default;

void RestRemoteConfig::setConfigSettings(std::chrono::milliseconds fetchTimeout,
                                         std::chrono::milliseconds minimumFetchInterval) {
    // Negative durations become 0. A timeout of 0 later means no deadline, and an interval of 0
    // never holds a fetch back.
    mState->fetchTimeout = std::max(fetchTimeout, std::chrono::milliseconds(0));
    mState->minimumFetchInterval = std::max(minimumFetchInterval, std::chrono::milliseconds(0));
}

QCoro::Task<> RestRemoteConfig::setDefaults(const QHash<QString, QString> &defaults) {
    mState->defaults = defaults;
    co_return;
}

QString RestRemoteConfig::getString(const QString &key) const {
    mState->ensureLoaded();
    // A key present in the active set wins even when its text is empty; only an absent key falls
    // back to the default.
    if (auto it = mState->active.constFind(key); it != mState->active.cend())
        return *it;
    return mState->defaults.value(key);
}

QString RestRemoteConfig::storagePath() const { return mState->path(); }

void RestRemoteConfig::setClock(std::function<qint64()> nowMs) { mState->now = std::move(nowMs); }

QHash<QString, QString> RestRemoteConfig::fetchedValuesOf(int status, const QByteArray &body,
                                                          const QHash<QString, QString> &active) {
    // Parsed before the status check because an error answer may carry a JSON message too: a 403
    // with error.message "denied" throws "remote config fetch failed: HTTP 403: denied".
    const Json doc = parseBoundedJson<Json>(body);
    if (status < 200 || status > 299) {
        QString message = QStringLiteral("remote config fetch failed: HTTP %1").arg(status);
        if (doc.is_object() && doc.contains("error") && doc["error"].is_object() && doc["error"].contains("message")
            && doc["error"]["message"].is_string())
            message += QStringLiteral(": ") + fromStd(doc["error"]["message"].get<std::string>());
        throw RemoteConfigException(message.toStdString());
    }
    if (!doc.is_object())
        throw RemoteConfigException("remote config fetch failed: the answer is not a JSON object");

    std::string state = "UPDATE";
    if (doc.contains("state")) {
        if (!doc["state"].is_string())
            throw RemoteConfigException("remote config fetch failed: \"state\" is not a text");
        state = doc["state"].get<std::string>();
    }
    QHash<QString, QString> fetched;
    // NO_CHANGE keeps the active values. NO_TEMPLATE, EMPTY_CONFIG or an answer without entries
    // leaves the result empty, which clears the active set in fetchAndActivate(). Other states,
    // and a missing one, are handled like UPDATE.
    if (state == "NO_CHANGE") {
        fetched = active;
    } else if (state != "NO_TEMPLATE" && state != "EMPTY_CONFIG" && doc.contains("entries")) {
        auto entries = readEntries(doc["entries"]);
        if (!entries)
            throw RemoteConfigException("remote config fetch failed: \"entries\" is not an object of texts");
        fetched = std::move(*entries);
    }
    return fetched;
}

QCoro::Task<bool> RestRemoteConfig::fetchAndActivate() {
    // A copy of the pointer, since this object may be destroyed while the coroutine waits; nothing
    // below goes through mState again.
    const std::shared_ptr<State> s = mState;
    s->ensureLoaded();
    if (!FirebaseCore::hasApp())
        throw RemoteConfigException("remote config fetch failed: no Firebase app");
    const FirebaseOptions options = FirebaseCore::options();
    QString base = options.remoteConfigBase.trimmed();
    // Trailing slashes go, so a base written with or without them builds the same URL and the same
    // source text.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString source = base + QLatin1Char('|') + options.projectId;

    const qint64 startedAt = s->now();
    // With the default 43,200,000 ms, a fetch 43,199,999 ms after the last success returns here
    // and one at 43,200,000 goes out. A clock now behind the last fetch, or another host or
    // project, also lets the request through.
    if (s->fetchedAtMs && s->fetchedFrom == source && startedAt >= *s->fetchedAtMs
        && startedAt - *s->fetchedAtMs < s->minimumFetchInterval.count()) {
        co_return false; // the values of that fetch are the active ones already
    }

    QUrl url(base + QStringLiteral("/v1/projects/") + QString::fromLatin1(QUrl::toPercentEncoding(options.projectId))
             + QStringLiteral("/namespaces/firebase:fetch"));
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw RemoteConfigException("remote config fetch failed: bad service address");
    QUrlQuery query;
    // Encoded beforehand because QUrlQuery leaves a + as it is, and a server may read that as a
    // space.
    query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(options.apiKey)));
    url.setQuery(query);

    // Made once and reused by later fetches; it reaches the file only when a successful fetch
    // calls save().
    if (s->instanceId.isEmpty())
        s->instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Json body = {{"appInstanceId", s->instanceId.toStdString()},
                       {"appId", options.appId.toStdString()},
                       {"packageName", options.bundleId.toStdString()},
                       {"appVersion", QCoreApplication::applicationVersion().toStdString()},
                       // The application's one supported locale, whatever Qt's dialogs follow.
                       {"languageCode", QLocale(QLocale::English, QLocale::UnitedStates).bcp47Name().toStdString()},
                       {"timeZone", QString::fromUtf8(QTimeZone::systemTimeZoneId()).toStdString()}};

    if (!s->network)
        s->network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request = HttpExchange::jsonRequest(url);
    const auto refuse = [](const QString &why) {
        qCWarning(lcRemoteConfig).noquote() << QStringLiteral("fetch failed: ") + why;
        return RemoteConfigException(("remote config fetch failed: " + why).toStdString());
    };
    HttpAnswer answer;
    try {
        // The API key rides in the query: no redirect is followed, not even within the origin.
        answer = co_await HttpExchange::fetch(*s->network, "POST", request, QByteArray::fromStdString(dumpJson(body)),
                                              s->fetchTimeout.count() > 0 ? s->fetchTimeout : HttpExchange::kNoDeadline,
                                              std::chrono::milliseconds(0), {.redirects = RedirectPolicy::returned});
    } catch (const HttpClientException &e) {
        if (e.reason == HttpClientException::Reason::timeout)
            throw RemoteConfigException(
                QStringLiteral("remote config fetch timed out after %1 ms").arg(s->fetchTimeout.count()).toStdString());
        if (e.reason == HttpClientException::Reason::tooLarge)
            throw refuse(e.message());
        throw RemoteConfigException(("remote config fetch failed: " + HttpExchange::networkErrorName(e.networkError)).toStdString());
    }
    // A returned redirect ends the fetch here with the target's origin in the message, before
    // fetchedValuesOf() would report it as a plain HTTP status.
    if (answer.redirect)
        throw refuse(QStringLiteral("redirect %1 to %2 refused").arg(answer.statusCode).arg(HttpRules::originOf(*answer.redirect)));
    // The active set is read after the wait, so NO_CHANGE keeps what is active now, including
    // values a parallel fetch activated.
    QHash<QString, QString> fetched = fetchedValuesOf(answer.statusCode, answer.body, s->active);

    const bool changed = fetched != s->active;
    s->active = std::move(fetched);
    // Taken once the answer is in, and also when nothing changed, so each successful request
    // restarts the interval.
    s->fetchedAtMs = s->now();
    s->fetchedFrom = source;
    s->save();
    co_return changed;
}
