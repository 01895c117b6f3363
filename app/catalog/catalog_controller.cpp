#include "catalog/catalog_controller.h"

#include "catalog/catalog_api_reader.h"
#include "catalog/catalog_log.h"
#include "catalog/catalog_offline_cache.h"
#include "config/app_config.h"
#include "connectivity/connectivity.h"
#include "net/api_client.h"
#include "net/user_failure_text.h"
#include "net/failure_cause.h"
#include "identity/firebase_bootstrap.h"
#include "utils/detach.h"
#include "utils/off_thread.h"
#include "utils/worker_run.h"
#include "utils/scope_registry.h"

#include <QtCore/QPointer>

#include <utility>

Q_LOGGING_CATEGORY(lcCatalog, "catalog")

namespace {

const QString kCatalogApiPath = QStringLiteral("/api/v1/catalog");

// What one load found, before it is published.
struct CatalogLoadOutcome {
    enum class Kind {
        noSession, // nothing was requested; the list stays
        fromBackend,
        fromOfflineCopy,
        failed, // nothing usable; the list stays
    };
    Kind kind = Kind::failed;
    CatalogProviderList providers;
    std::optional<qint64> savedAtMs; // of the offline copy
    QString body; // of a backend answer, for the offline copy
    QString failureText; // why nothing came from the backend, for the user
    FailureCause failure = FailureCause::other; // why nothing came from the backend
};

// Closes the client on every way out of the request.
struct CatalogClientCloser {
    ApiClient &client;
    ~CatalogClientCloser() { client.close(); }
};

// The stored copy as a load's outcome; failed when there is none or it cannot be read (the list
// then stays as it is). Never fails.
QCoro::Task<CatalogLoadOutcome> offlineCopyOutcome() {
    CatalogLoadOutcome outcome;
    try {
        std::optional<CatalogProviderList> offline = co_await CatalogOfflineCache::instance().loadProviders();
        if (offline && !offline->isEmpty()) {
            outcome.savedAtMs = co_await CatalogOfflineCache::instance().loadSavedAtMs();
            outcome.providers = std::move(*offline);
            outcome.kind = CatalogLoadOutcome::Kind::fromOfflineCopy;
        }
    } catch (...) {
        logCaughtFailure(lcCatalog(), QStringLiteral("CatalogOfflineCache.loadProviders"));
    }
    co_return outcome;
}

// The request and the fallback to the offline copy. Touches no controller, so a controller
// destroyed meanwhile is no concern here; never fails.
QCoro::Task<CatalogLoadOutcome> loadCatalogOutcome() {
    CatalogLoadOutcome outcome;
    try {
        TextMap headers = co_await firebaseBearerHeaders();
        if (headers.isEmpty()) {
            // A start without network left no session: make it now, the network may be back.
            co_await FirebaseBootstrap::restoreIfSignedOut();
            headers = co_await firebaseBearerHeaders();
        }
        if (headers.isEmpty()) {
            qCDebug(lcCatalog) << "no session: the catalogue is not requested";
            outcome.kind = CatalogLoadOutcome::Kind::noSession;
            outcome.failure = FirebaseBootstrap::lastFailureCause();
            outcome.failureText = failureCauseSentence(outcome.failure);
            if (outcome.failureText.isEmpty())
                outcome.failureText = QString::fromUtf8(CatalogController::kNoSessionText);
        } else {
            ApiResponse response;
            {
                ApiClient client;
                CatalogClientCloser closer{client};
                response = co_await client.get(kCatalogApiPath, headers);
            }
            if (response.statusCode < 200 || response.statusCode > 299)
                throw ServerStatusError(response.statusCode, QStringLiteral("catalog HTTP %1").arg(response.statusCode));
            // Off the UI thread: 2,000 providers map in most of a second.
            outcome.providers = co_await offThread([body = response.body] {
                try {
                    return mapCatalogApiBody(body);
                } catch (const std::exception &e) {
                    throw UnreadableAnswerError(QStringLiteral("catalog answer: ") + describeException(e));
                }
            });
            outcome.body = response.body;
            outcome.kind = CatalogLoadOutcome::Kind::fromBackend;
            co_return outcome;
        }
    } catch (...) {
        outcome.failure = caughtFailureCause();
        logCaughtFailure(lcCatalog(), QStringLiteral("CatalogController.load"));
        outcome.failureText = caughtUserFailureText(QString::fromUtf8(CatalogController::kLoadFailedText));
    }

    // Without a session as after any failure: the stored copy beats an empty catalogue.
    CatalogLoadOutcome copy = co_await offlineCopyOutcome();
    copy.failure = outcome.failure;
    co_return copy.kind == CatalogLoadOutcome::Kind::fromOfflineCopy ? std::move(copy) : std::move(outcome);
}

} // namespace

CatalogController::CatalogController(QObject *parent) : QObject(parent) {}

CatalogController::~CatalogController() {
    AppClock::cancel(mPollTimer);
    AppClock::cancel(mRetryTimer);
}

void CatalogController::listenHttpCatalogApi() {
    stopPolling();
    if (!mFollowsConnectivity) {
        mFollowsConnectivity = true;
        connect(&Connectivity::instance(), &Connectivity::connectivityChanged, this,
                &CatalogController::onConnectivityChanged);
    }
    mLoading = true;
    mProviders = CatalogProviderList();
    Q_EMIT changed();
    // Armed before the first load starts: that load may end before this returns.
    armPollTimer();
    startLoad();
}

void CatalogController::useEmptyCatalog() {
    stopPolling();
    // A load still under way must not publish over the empty catalogue.
    ++mNewestLoad;
    mProviders = CatalogProviderList();
    mFromOfflineCache = false;
    mOfflineSavedAtMs.reset();
    mLoading = false;
    Q_EMIT changed();
}

QCoro::Task<> CatalogController::refreshCatalog() {
    if (!isPolling())
        co_return;
    co_await runLoad();
}

QCoro::Task<> CatalogController::refreshReviewAggregates() { co_await refreshCatalog(); }

void CatalogController::onConnectivityChanged(const QStringList &kinds) {
    const bool online = !kinds.isEmpty() && !kinds.contains(Connectivity::none());
    if (!online || !isPolling() || !mLastLoadFailed)
        return;
    qCInfo(lcCatalog) << "network is back: the catalogue loads again";
    startLoad();
}

void CatalogController::stopPolling() {
    AppClock::cancel(mPollTimer);
    mPollTimer.reset();
    AppClock::cancel(mRetryTimer);
    mRetryTimer.reset();
}

void CatalogController::armPollTimer() {
    // Re-armed at each tick, so the period stays fixed whatever the loads do.
    mPollTimer = AppClock::singleShot(AppConfig::catalogPollInterval.count(), this, [this] {
        armPollTimer();
        startLoad();
    });
}

void CatalogController::startLoad() { detachTask(lcCatalog(), QStringLiteral("CatalogController.load"), runLoad()); }

QCoro::Task<> CatalogController::runLoad() {
    const quint64 load = ++mNewestLoad;
    QPointer<CatalogController> self(this);
    ClockTimer slow;
    if (mLoading && mProviders.isEmpty())
        slow = AppClock::singleShot(kSlowFirstLoadMs, this, [this, load] {
            detachTask(lcCatalog(), QStringLiteral("CatalogController.showCopyWhileSlow"), showCopyWhileSlow(load));
        });
    CatalogLoadOutcome outcome = co_await loadCatalogOutcome();
    AppClock::cancel(slow);
    if (!self)
        co_return;
    if (load != mNewestLoad) {
        // A newer load (or the empty catalogue) owns the state now and ends the loading itself.
        qCDebug(lcCatalog) << "a catalogue load was overtaken by a newer one or the empty catalogue: result dropped";
        co_return;
    }
    CatalogProviderList replaced;
    switch (outcome.kind) {
    case CatalogLoadOutcome::Kind::fromBackend:
        replaced = std::exchange(mProviders, std::move(outcome.providers));
        mFromOfflineCache = false;
        mOfflineSavedAtMs.reset();
        // A failed save does not touch what is published; it is logged.
        detachTask(lcCatalog(), QStringLiteral("CatalogOfflineCache.saveFromApiJson"),
                   CatalogOfflineCache::instance().saveFromApiJson(std::move(outcome.body)));
        break;
    case CatalogLoadOutcome::Kind::fromOfflineCopy:
        replaced = std::exchange(mProviders, std::move(outcome.providers));
        mFromOfflineCache = true;
        mOfflineSavedAtMs = outcome.savedAtMs;
        break;
    case CatalogLoadOutcome::Kind::noSession:
    case CatalogLoadOutcome::Kind::failed:
        break;
    }
    mLastLoadFailed = outcome.kind != CatalogLoadOutcome::Kind::fromBackend;
    mFailureText = mLastLoadFailed ? outcome.failureText : QString();
    mLastFailure = mLastLoadFailed ? outcome.failure : FailureCause::other;
    AppClock::cancel(mRetryTimer);
    mRetryTimer.reset();
    if (!mLastLoadFailed) {
        mRetryDelayMs = kOfflineRetryMs;
    } else if (isPolling()) {
        mRetryTimer = AppClock::singleShot(mRetryDelayMs, this, [this] {
            mRetryTimer.reset();
            startLoad();
        });
        mRetryDelayMs = std::min<qint64>(mRetryDelayMs * 2, AppConfig::catalogPollInterval.count());
    }
    mLoading = false;
    Q_EMIT changed();
    // The screens have let go of the old list by now.
    releaseOnWorker(std::move(replaced));
}

QCoro::Task<> CatalogController::showCopyWhileSlow(quint64 load) {
    QPointer<CatalogController> self(this);
    CatalogLoadOutcome copy = co_await offlineCopyOutcome();
    // The load ended meanwhile, or another took over: theirs is what counts.
    if (!self || load != mNewestLoad || !mLoading || !mProviders.isEmpty()
        || copy.kind != CatalogLoadOutcome::Kind::fromOfflineCopy)
        co_return;
    qCInfo(lcCatalog) << "the first catalogue load is slow: the stored copy is shown meanwhile";
    mProviders = std::move(copy.providers);
    mFromOfflineCache = true;
    mOfflineSavedAtMs = copy.savedAtMs;
    mLastFailure = FailureCause::serverUnreachable; // no answer yet
    mLoading = false;
    Q_EMIT changed();
}

CatalogController *CatalogScope::maybeOf(const QObject *context) { return ScopeOf<CatalogController>::maybeOf(context); }

CatalogController &CatalogScope::of(const QObject *context) { return ScopeOf<CatalogController>::of(context); }

void CatalogScope::publish(CatalogController *controller, QObject *anchor) {
    ScopeOf<CatalogController>::publish(controller, anchor);
}

#include "moc_catalog_controller.cpp"
