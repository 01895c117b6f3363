#pragma once

#include "theme/theme_mode.h"
#include "utils/app_clock.h"
#include "utils/json_reader.h"
#include "utils/observable.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// Mirrors the user's settings (theme mode, offer e-mail) and favourites on the backend under the
// signed-in account, guests included: pulls at start and every AppConfig::reviewsPollInterval,
// applies a remote part only when it is newer than the part last applied here, and pushes the
// whole local state shortly after the last local change. Follows the uid of every new snapshot of
// AuthStateNotifier once the first start has subscribed it. Provides LocalSettingsSync.
class UserCloudSyncService : public QObject {
    Q_OBJECT
public:
    using ThemeLoader = std::function<QCoro::Task<ThemeMode>()>;

    static constexpr qint64 pushDebounceMs = 450;

    static UserCloudSyncService &instance();

    // The theme reload: the sync sets themeNotifier to themeLoader() after applying remote settings.
    void configure(ThemeLoader themeLoader, Observable<ThemeMode> *themeNotifier);

    // Starts syncing for uid (nothing without a Firebase app or with an empty uid). For the account
    // already running it only makes sure it follows the sign-in state.
    QCoro::Task<> start(QString uid);

    // (Re)arms the push of the whole local state, pushDebounceMs after the last call.
    void schedulePush();

    // Moves the applied clock of settings to now, so remote settings older than a local change
    // are not applied over it. Fails when the database cannot be written.
    QCoro::Task<> bumpSettingsSyncAppliedClock();

    std::optional<QString> uid() const { return mUid; }
    bool isRunning() const { return mRunning; }

    // Stops and forgets the configuration and the sign-in listener, as a new process would start
    // (the reset registry runs it after every test).
    static void resetForTesting();

private:
    UserCloudSyncService() = default;

    void stop();
    QCoro::Task<> restart(QString uid);
    void followSignInState();
    void onAuthUid(const std::optional<QString> &uid);

    QCoro::Task<> startHttpSync(quint64 epoch);
    void armPullTimer(quint64 epoch);
    QCoro::Task<> pullHttpOnce();
    QCoro::Task<> pushAllHttpIfNeeded(quint64 epoch);
    QCoro::Task<> pushAllHttp();
    QCoro::Task<> adoptClocksFor(QString uid, quint64 epoch);
    // The local database to apply a remote part stamped remote with: none when the stamp is
    // missing or not newer than the clock under clockKey, when that apply (applying) is already
    // running, or when the account changed meanwhile.
    QCoro::Task<std::optional<QSqlDatabase>> databaseToApply(qint64 remote, QString clockKey, const bool &applying,
                                                             quint64 epoch);
    QCoro::Task<> applySettingsFromRemote(Json settings, quint64 epoch);
    QCoro::Task<> applyFavoritesFromRemote(Json favorites, quint64 epoch);

    ThemeLoader mThemeLoader;
    QPointer<Observable<ThemeMode>> mThemeNotifier;
    std::optional<QString> mUid;
    bool mRunning = false;
    bool mApplyingSettings = false;
    bool mApplyingFavorites = false;
    ClockTimer mPushTimer;
    ClockTimer mPullTimer;
    // Bumped by every stop: work begun for an earlier account drops its result.
    quint64 mEpoch = 0;
    // Receiver of the sign-in state's changes; deleted by resetForTesting.
    QObject *mListenerContext = nullptr;
};

// What local stores call after a change: UserCloudSyncService::instance().schedulePush().
void scheduleUserCloudPush();

class LocalSettingsSync;
// What the theme store reaches through LocalSettingsSync: this service; the start-up hands it down
// (LocalSettingsSync::provideDefault).
std::shared_ptr<LocalSettingsSync> makeCloudSettingsSync();
