#include "sync/user_cloud_sync_service.h"

#include "accounts/auth_state_notifier.h"
#include "config/app_config.h"
#include "data/app_local_db.h"
#include "data/local_settings_sync.h"
#include "firebase_core/firebase_core.h"
#include "net/api_client.h"
#include "reset_registry.h"
#include "reset_registry.h"
#include "identity/firebase_bootstrap.h"
#include "sync/user_local_data_hub.h"
#include "theme/theme_mode_store.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <utility>

namespace {

const QString kSyncPath = QStringLiteral("/api/v1/me/sync");
const QString kSettingsPath = QStringLiteral("/api/v1/me/sync/settings");
const QString kFavoritesPath = QStringLiteral("/api/v1/me/sync/favorites");

// What the theme store reaches through LocalSettingsSync.
class CloudSettingsSync : public LocalSettingsSync {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override {
        co_await UserCloudSyncService::instance().bumpSettingsSyncAppliedClock();
    }
    void scheduleUserCloudPush() override { UserCloudSyncService::instance().schedulePush(); }
};

// Closes the client on every path out of the scope that made it.
struct ClientCloser {
    ApiClient &client;
    ~ClientCloser() { client.close(); }
};

bool isCloudSyncSuccess(int status) { return status >= 200 && status <= 299; }

// The strings of one list of a favourites part; none when it is absent or not a list of texts.
std::optional<QSet<QString>> textSetOf(const Json &part, std::string_view key) {
    const Json *list = json::find(part, key);
    if (!list || !list->is_array())
        return std::nullopt;
    QSet<QString> out;
    for (const Json &e : *list) {
        if (!e.is_string())
            return std::nullopt;
        out.insert(json::toQString(e));
    }
    return out;
}

// Whether the backend's own snapshot holds the favourites a push sent. A 2xx to the push says
// little: a captive portal, a proxy or a body of another shape say 200 without anything stored,
// and taking that as done would let the next pull overwrite the change with the older cloud list.
bool snapshotHoldsFavorites(const ApiResponse &response, const Json &pushed) {
    if (!isCloudSyncSuccess(response.statusCode))
        return false;
    const auto body = json::tryParse(response.body);
    if (!body || !body->is_object())
        return false;
    const Json *part = json::find(*body, "favorites");
    if (!part || !part->is_object())
        return false;
    for (const std::string_view key : {std::string_view("favProviderIds"), std::string_view("favTariffKeys")}) {
        const auto stored = textSetOf(*part, key);
        if (!stored || stored != textSetOf(pushed, key))
            return false;
    }
    return true;
}

// The snapshot of a successful pull: a JSON object, else a logged format error (the "api" line
// of that answer only says 200). The log names the shape, never the content.
Json syncSnapshotOf(const ApiResponse &response) {
    auto body = json::tryParse(response.body);
    if (!body || !body->is_object()) {
        qCWarning(lcSync).noquote() << QStringLiteral("GET %1 format error: %2 (HTTP %3, %4 characters)")
                                                .arg(kSyncPath,
                                                     body ? QStringLiteral("JSON but not an object")
                                                          : QStringLiteral("not JSON"))
                                                .arg(response.statusCode)
                                                .arg(response.body.size());
        throw FormatException(QStringLiteral("sync snapshot is not a JSON object"));
    }
    return std::move(*body);
}

// A section of the snapshot that is an object; none when it is absent or null, and none with a
// logged format error when it has another type (the log names the type, never the content).
const Json *syncSectionOf(const Json &body, std::string_view key) {
    const Json *part = json::find(body, key);
    if (!part || part->is_null())
        return nullptr;
    if (part->is_object())
        return part;
    qCWarning(lcSync).noquote() << QStringLiteral("GET %1 format error: \"%2\" is %3, not an object")
                                        .arg(kSyncPath, QString::fromLatin1(key.data(), qsizetype(key.size())),
                                             QString::fromLatin1(part->type_name()));
    return nullptr;
}

// A missing or unparsable clock counts as 0.
qint64 readClock(const QSqlDatabase &db, const QString &key) {
    const auto text = kvRead(db, key);
    if (!text)
        return 0;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? value : 0;
}

void writeClock(const QSqlDatabase &db, const QString &key, qint64 ms) {
    kvWrite(db, key, QString::number(ms));
}

// "updatedAt" as milliseconds since the epoch; 0 when missing, not a text or not a date-time.
qint64 remoteUpdatedAtMs(const Json &part) {
    const Json *value = json::find(part, "updatedAt");
    if (!value || !value->is_string())
        return 0;
    // Finer fractions (microseconds) are cut to milliseconds, not rounded.
    static const QRegularExpression subMillis(QStringLiteral("(\\.\\d{3})\\d+"));
    QString text = json::toQString(*value);
    text.replace(subMillis, QStringLiteral("\\1"));
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}

// Tariff keys are "<provider>|<tariff>", split at the first bar; none when either side is empty.
// The whole local state as the two request bodies: settings, then favourites.
std::pair<Json, Json> readLocalState(const QSqlDatabase &db) {
    Json settings = Json::object();
    settings["themeMode"] = json::fromQString(kvRead(db, LocalDbKv::themeMode).value_or(QStringLiteral("dark")));
    settings["offerEmail"] = json::fromQString(kvRead(db, LocalDbKv::offerEmail).value_or(QString()));

    Json providerIds = Json::array();
    QSqlQuery providers = sqlRun(db, QStringLiteral("SELECT id FROM fav_provider"));
    while (providers.next())
        providerIds.push_back(json::fromQString(providers.value(0).toString()));
    Json tariffKeys = Json::array();
    QSqlQuery tariffs = sqlRun(db, QStringLiteral("SELECT provider_id, tariff_id FROM fav_tariff"));
    while (tariffs.next())
        tariffKeys.push_back(json::fromQString(tariffs.value(0).toString() + QLatin1Char('|') + tariffs.value(1).toString()));
    Json favorites = Json::object();
    favorites["favProviderIds"] = std::move(providerIds);
    favorites["favTariffKeys"] = std::move(tariffKeys);
    return {std::move(settings), std::move(favorites)};
}

} // namespace

std::shared_ptr<LocalSettingsSync> makeCloudSettingsSync() { return std::make_shared<CloudSettingsSync>(); }

UserCloudSyncService &UserCloudSyncService::instance() {
    // The sync follows the sign-in state: touching that first makes the sync's reset the newer
    // one, so the sync stops listening before the sign-in state goes back to unknown.
    AuthStateNotifier::instance();
    static UserCloudSyncService *service = new UserCloudSyncService();
    PELORA_REGISTER_RESET("UserCloudSyncService", [] { UserCloudSyncService::resetForTesting(); });
    return *service;
}

void UserCloudSyncService::configure(ThemeLoader themeLoader, Observable<ThemeMode> *themeNotifier) {
    mThemeLoader = std::move(themeLoader);
    mThemeNotifier = themeNotifier;
}

QCoro::Task<> UserCloudSyncService::start(QString uid) {
    if (!FirebaseCore::hasApp() || uid.isEmpty())
        co_return;
    // Subscribed before the first pull, so a sign-in change during it is not missed.
    followSignInState();
    if (mRunning && mUid == uid)
        co_return;
    co_await restart(uid);
}

QCoro::Task<> UserCloudSyncService::restart(QString uid) {
    stop();
    mUid = uid;
    mRunning = true;
    const quint64 epoch = mEpoch;
    try {
        co_await startHttpSync(epoch);
    } catch (...) {
        // No periodic pull until the sign-in state brings another account; pushes go on.
        logCaughtFailure(lcSync(), QStringLiteral("UserCloudSyncService.start"));
        if (epoch == mEpoch)
            mRunning = false;
    }
}

void UserCloudSyncService::stop() {
    AppClock::cancel(mPullTimer);
    AppClock::cancel(mPushTimer);
    mPullTimer.reset();
    mPushTimer.reset();
    mRunning = false;
    mUid.reset();
    ++mEpoch;
}

void UserCloudSyncService::followSignInState() {
    if (mListenerContext)
        return;
    mListenerContext = new QObject(this);
    AuthStateNotifier *notifier = &AuthStateNotifier::instance();
    connect(notifier, &ObservableBase::changed, mListenerContext,
            [this, notifier] { onAuthUid(notifier->snapshot().uid); });
}

void UserCloudSyncService::onAuthUid(const std::optional<QString> &uid) {
    if (uid == mUid)
        return;
    if (uid && !uid->isEmpty())
        detachTask(lcSync(), QStringLiteral("UserCloudSyncService.restart"), restart(*uid));
    else
        stop();
}

QCoro::Task<> UserCloudSyncService::startHttpSync(quint64 epoch) {
    co_await adoptClocksFor(*mUid, epoch);
    if (epoch != mEpoch)
        co_return;
    co_await pullHttpOnce();
    co_await pushAllHttpIfNeeded(epoch);
    if (epoch == mEpoch)
        armPullTimer(epoch);
}

void UserCloudSyncService::armPullTimer(quint64 epoch) {
    AppClock::cancel(mPullTimer);
    const qint64 interval = AppConfig::reviewsPollInterval.count();
    mPullTimer = AppClock::singleShot(interval, this, [this, epoch] {
        if (epoch != mEpoch)
            return;
        // The next pull is due on time whether or not this one has finished.
        armPullTimer(epoch);
        detachTask(lcSync(), QStringLiteral("UserCloudSyncService.pull"), pullHttpOnce());
    });
}

// The applied clocks describe what was applied for one account. Another account's remote parts
// must be compared against nothing, or data older than the previous account's would be skipped
// and later overwritten by a push.
QCoro::Task<> UserCloudSyncService::adoptClocksFor(QString uid, quint64 epoch) {
    try {
        QSqlDatabase db = co_await AppLocalDb::instance().init();
        if (epoch != mEpoch)
            co_return;
        const auto owner = kvRead(db, LocalDbKv::syncClocksUid);
        if (owner == uid)
            co_return;
        runInTransaction(db, [&] {
            // Clocks written before they were tied to an account are taken as this account's.
            if (owner) {
                sqlRun(db, QStringLiteral("DELETE FROM kv WHERE key IN (?, ?, ?)"),
                       {LocalDbKv::settingsSyncAppliedMs, LocalDbKv::favoritesSyncAppliedMs,
                        LocalDbKv::favoritesUnpushed});
            }
            kvWrite(db, LocalDbKv::syncClocksUid, uid);
        });
    } catch (const std::exception &) {
        // Not logged: the pull that follows meets the same database, fails there and logs it.
    }
}

QCoro::Task<> UserCloudSyncService::pullHttpOnce() {
    if (!mRunning)
        co_return;
    const quint64 epoch = mEpoch;
    try {
        const TextMap headers = co_await firebaseBearerHeaders();
        if (headers.isEmpty() || epoch != mEpoch)
            co_return;
        ApiClient client;
        ClientCloser closer{client};
        const ApiResponse response = co_await client.get(kSyncPath, headers);
        // An answer for an account that is no longer synced must not be applied to the next one.
        if (epoch != mEpoch || !isCloudSyncSuccess(response.statusCode))
            co_return;
        const Json body = syncSnapshotOf(response);
        if (const Json *settings = syncSectionOf(body, "settings"))
            co_await applySettingsFromRemote(*settings, epoch);
        if (const Json *favorites = syncSectionOf(body, "favorites"))
            co_await applyFavoritesFromRemote(*favorites, epoch);
    } catch (...) {
        // The next pull tries again.
        logCaughtFailure(lcSync(), QStringLiteral("UserCloudSyncService.pull"));
    }
}

QCoro::Task<std::optional<QSqlDatabase>> UserCloudSyncService::databaseToApply(qint64 remote, QString clockKey,
                                                                              const bool &applying, quint64 epoch) {
    if (applying || remote == 0)
        co_return std::nullopt;
    QSqlDatabase db = co_await AppLocalDb::instance().init();
    if (epoch != mEpoch || applying)
        co_return std::nullopt;
    if (remote <= readClock(db, clockKey))
        co_return std::nullopt;
    co_return db;
}

QCoro::Task<> UserCloudSyncService::applySettingsFromRemote(Json settings, quint64 epoch) {
    const qint64 remote = remoteUpdatedAtMs(settings);
    const std::optional<QSqlDatabase> target =
        co_await databaseToApply(remote, LocalDbKv::settingsSyncAppliedMs, mApplyingSettings, epoch);
    if (!target)
        co_return;
    const QSqlDatabase &db = *target;

    mApplyingSettings = true;
    try {
        // A theme mode of another type fails the whole application; unknown words are ignored.
        if (const auto mode = json::optString(settings, "themeMode")) {
            if (*mode == QLatin1String("light") || *mode == QLatin1String("dark") || *mode == QLatin1String("system"))
                kvWrite(db, LocalDbKv::themeMode, *mode);
        }
        if (const Json *email = json::find(settings, "offerEmail"); email && email->is_string()) {
            const QString trimmed = json::toQString(*email).trimmed();
            if (trimmed.isEmpty())
                sqlRun(db, QStringLiteral("DELETE FROM kv WHERE key = ?"), {LocalDbKv::offerEmail});
            else
                kvWrite(db, LocalDbKv::offerEmail, trimmed);
        }
        writeClock(db, LocalDbKv::settingsSyncAppliedMs, remote);
        if (mThemeLoader && mThemeNotifier) {
            // A copy: a reset meanwhile replaces the member, not the closure this load runs in.
            const ThemeLoader loader = mThemeLoader;
            const ThemeMode mode = co_await loader();
            // A stop (sign-out, another account, reset) meanwhile: this account's mode must not show.
            if (epoch == mEpoch && mThemeNotifier)
                mThemeNotifier->setValue(mode);
        }
        if (epoch == mEpoch)
            UserLocalDataHub::instance().fire();
    } catch (...) {
        mApplyingSettings = false;
        throw;
    }
    mApplyingSettings = false;
}

QCoro::Task<> UserCloudSyncService::applyFavoritesFromRemote(Json favorites, quint64 epoch) {
    const qint64 remote = remoteUpdatedAtMs(favorites);
    std::optional<QSqlDatabase> target =
        co_await databaseToApply(remote, LocalDbKv::favoritesSyncAppliedMs, mApplyingFavorites, epoch);
    if (!target)
        co_return;
    QSqlDatabase &db = *target;
    // A local change not pushed yet (the process ended before its push) is newer than any list
    // the cloud has: the push carries it, and the next pull brings it back.
    if (kvRead(db, LocalDbKv::favoritesUnpushed))
        co_return;

    // Both lists are read before anything is touched: a malformed list leaves the tables alone.
    const QStringList providerIds = json::stringList(favorites, "favProviderIds");
    const QStringList tariffKeys = json::stringList(favorites, "favTariffKeys");

    mApplyingFavorites = true;
    try {
        runInTransaction(db, [&] {
            sqlRun(db, QStringLiteral("DELETE FROM fav_provider"));
            sqlRun(db, QStringLiteral("DELETE FROM fav_tariff"));
            for (const QString &id : providerIds) {
                if (!id.isEmpty())
                    sqlRun(db, QStringLiteral("INSERT OR IGNORE INTO fav_provider (id) VALUES (?)"), {id});
            }
            for (const QString &key : tariffKeys) {
                if (const auto parts = splitTariffKey(key)) {
                    sqlRun(db, QStringLiteral("INSERT OR IGNORE INTO fav_tariff (provider_id, tariff_id) VALUES (?, ?)"),
                           {parts->first, parts->second});
                }
            }
            writeClock(db, LocalDbKv::favoritesSyncAppliedMs, remote);
        });
        UserLocalDataHub::instance().fire();
    } catch (...) {
        mApplyingFavorites = false;
        throw;
    }
    mApplyingFavorites = false;
}

QCoro::Task<> UserCloudSyncService::pushAllHttpIfNeeded(quint64 epoch) {
    const TextMap headers = co_await firebaseBearerHeaders();
    if (headers.isEmpty() || epoch != mEpoch)
        co_return;
    ApiResponse response;
    {
        ApiClient client;
        ClientCloser closer{client};
        response = co_await client.get(kSyncPath, headers);
    }
    if (epoch != mEpoch || !isCloudSyncSuccess(response.statusCode))
        co_return;
    const Json body = syncSnapshotOf(response);
    const auto lacks = [&body](std::string_view key) {
        const Json *part = json::find(body, key);
        return !part || part->is_null();
    };
    const bool unpushed = kvRead(co_await AppLocalDb::instance().init(), LocalDbKv::favoritesUnpushed).has_value();
    if ((lacks("settings") || lacks("favorites") || unpushed) && mUid && epoch == mEpoch)
        co_await pushAllHttp();
}

QCoro::Task<> UserCloudSyncService::pushAllHttp() {
    try {
        const TextMap headers = co_await firebaseBearerHeaders();
        if (headers.isEmpty())
            co_return;
        // The database handle is not held across the requests.
        const QSqlDatabase before = co_await AppLocalDb::instance().init();
        const auto [settings, favorites] = readLocalState(before);
        const std::optional<QString> unpushed = kvRead(before, LocalDbKv::favoritesUnpushed);

        ApiClient client;
        ClientCloser closer{client};
        co_await client.putJson(kSettingsPath, settings, headers);
        const ApiResponse pushed = co_await client.putJson(kFavoritesPath, favorites, headers);
        if (!unpushed || !isCloudSyncSuccess(pushed.statusCode))
            co_return;
        // Done only when the backend's list reads back as what was sent; only the change this
        // push read is done with: one made meanwhile waits for its own.
        const ApiResponse check = co_await client.get(kSyncPath, headers);
        if (snapshotHoldsFavorites(check, favorites))
            sqlRun(co_await AppLocalDb::instance().init(), QStringLiteral("DELETE FROM kv WHERE key = ? AND value = ?"),
                   {LocalDbKv::favoritesUnpushed, *unpushed});
    } catch (...) {
        // The next change or start pushes again.
        logCaughtFailure(lcSync(), QStringLiteral("UserCloudSyncService.push"));
    }
}

void UserCloudSyncService::schedulePush() {
    if (!FirebaseBootstrap::authenticated() || !FirebaseBootstrap::activeUid() || !FirebaseCore::hasApp())
        return;
    AppClock::cancel(mPushTimer);
    mPushTimer = AppClock::singleShot(pushDebounceMs, this, [this] {
        mPushTimer.reset();
        if (FirebaseBootstrap::authenticated())
            detachTask(lcSync(), QStringLiteral("UserCloudSyncService.push"), pushAllHttp());
    });
}

QCoro::Task<> UserCloudSyncService::bumpSettingsSyncAppliedClock() {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    writeClock(db, LocalDbKv::settingsSyncAppliedMs, AppClock::nowMs());
}

void UserCloudSyncService::resetForTesting() {
    auto &service = instance();
    service.stop();
    service.mThemeLoader = nullptr;
    service.mThemeNotifier = nullptr;
    service.mApplyingSettings = false;
    service.mApplyingFavorites = false;
    delete service.mListenerContext;
    service.mListenerContext = nullptr;
}

void scheduleUserCloudPush() { UserCloudSyncService::instance().schedulePush(); }

#include "moc_user_cloud_sync_service.cpp"
