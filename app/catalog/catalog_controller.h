#pragma once

#include "catalog/catalog_models.h"
#include "net/failure_cause.h"
#include "utils/app_clock.h"

#include <QtCore/QObject>

#include <optional>

#include <qcoro/qcorotask.h>

// The application-wide holder of the catalogue. Start-up creates one and starts its polling
// (or switches it to the empty catalogue); screens find it through CatalogScope.
//
// Loads may overlap (a poll, a pull-to-refresh, a review refresh): only the load started last
// publishes and stores the offline copy; an older one that ends later drops its result, and
// its awaiting caller still completes.
class CatalogController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kOfflineRetryMs = 15'000;
    // A first load still without an answer after this shows the stored copy meanwhile (a server
    // that takes connections and never answers holds a load for its whole time-out).
    static constexpr qint64 kSlowFirstLoadMs = 3'000;
    // Causes of a load that brought nothing when nothing more precise is known.
    static constexpr const char *kNoSessionText = "Не удалось войти в сервис каталога.";
    static constexpr const char *kLoadFailedText = "Не удалось загрузить каталог.";
    // What a screen shows in place of an empty list when the catalogue could not be loaded: this
    // title over failureLine(failureText()).
    static constexpr const char *kLoadFailedTitle = "Каталог не загрузился";
    static QString failureLine(const QString &cause) {
        return cause + QStringLiteral(" Он загрузится сам, когда связь вернётся.");
    }
    // The cause when the catalogue is empty because it could not be loaded; empty otherwise.
    QString emptyBecauseOf() const {
        return mLastLoadFailed && mProviders.isEmpty() ? mFailureText : QString();
    }

    explicit CatalogController(QObject *parent = nullptr);
    ~CatalogController() override;

    // The published catalogue: the backend's order after the active-tariff filter. The list is
    // replaced, never changed in place.
    const CatalogProviderList &providers() const { return mProviders; }
    // True only between listenHttpCatalogApi and the end of its first load (or the stored copy
    // shown while that load is slow).
    bool isLoading() const { return mLoading; }
    // The list comes from the offline copy of an earlier response.
    bool fromOfflineCache() const { return mFromOfflineCache; }
    // When the offline copy shown was saved; none when not from the copy or unknown.
    std::optional<qint64> offlineSavedAtMs() const { return mOfflineSavedAtMs; }
    bool isPolling() const { return mPollTimer != nullptr; }
    // The last load published nothing from the backend (offline, no session, an error).
    bool lastLoadFailed() const { return mLastLoadFailed; }
    // Why, as a sentence for the user; empty after a good load. An empty list with this text is
    // a failure to show, not an empty catalogue.
    QString failureText() const { return mFailureText; }
    // Why the last load got nothing from the backend; other after a load that did, or when not
    // known.
    FailureCause lastFailureCause() const { return mLastFailure; }

    // Starts loading and polling; returns at once. Without a session (a start without network)
    // each load first makes the guest session again; until a load succeeds, a report of the
    // system that a network is back loads again at once, and a retry follows after
    // kOfflineRetryMs, doubling up to the poll period (the backend may come back on its own).
    void listenHttpCatalogApi();
    // Stops polling and publishes an empty catalogue.
    void useEmptyCatalog();
    // While polling: one load, completing when it has ended. Otherwise nothing.
    QCoro::Task<> refreshCatalog();
    // The same; the pages call it after a review was written.
    QCoro::Task<> refreshReviewAggregates();

Q_SIGNALS:
    // After every load, also when nothing changed.
    void changed();

private:
    // One load, from the request to the published state; never fails.
    QCoro::Task<> runLoad();
    // The stored copy while the first load is still waiting; nothing once anything was published.
    QCoro::Task<> showCopyWhileSlow(quint64 load);
    void startLoad();
    void armPollTimer();
    void stopPolling();
    void onConnectivityChanged(const QStringList &kinds);

    CatalogProviderList mProviders;
    bool mLoading = false;
    bool mFromOfflineCache = false;
    std::optional<qint64> mOfflineSavedAtMs;
    bool mLastLoadFailed = false; // the last load published nothing from the backend
    QString mFailureText;
    FailureCause mLastFailure = FailureCause::other;
    bool mFollowsConnectivity = false;
    ClockTimer mRetryTimer;  // set while a failed load waits for its retry
    qint64 mRetryDelayMs = kOfflineRetryMs;
    ClockTimer mPollTimer; // set while polling
    // The newest load; also bumped by useEmptyCatalog, so that no load started before publishes.
    quint64 mNewestLoad = 0;
};

// Publishes the CatalogController to the screen tree.
class CatalogScope {
public:
    // The controller above context, or null when there is none.
    static CatalogController *maybeOf(const QObject *context);
    // The same; throws StateError outside the scope (a programming error).
    static CatalogController &of(const QObject *context);
    // Registers controller for anchor and its descendants (null anchor: the process default).
    static void publish(CatalogController *controller, QObject *anchor = nullptr);
};
