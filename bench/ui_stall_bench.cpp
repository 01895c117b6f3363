// ui_stall_bench: the longest stall of the UI thread while a big answer travels from the bytes
// the backend sends to what the screen shows, beside the whole time it takes. Each answer comes
// from the fake backend on 127.0.0.1 (on a thread of its own, so serving it costs the UI nothing)
// and goes the application's real way: its controller or model, then its screen in a window.
//   catalogue: 2,000 providers into the catalogue tab (with the offline copy it stores)
//   banners:   1,500 slides in three carousels into the same tab
//   orders:    2,000 orders into "Мои покупки"
//   support:   a conversation of 10,000 messages into the support chat
// A frame lasts 16 ms: a stall above that is a frame the user lost.
#include "bench_summary.h"
#include "bench_targets.h"
#include "catalog_bench_data.h"
#include "ui_stall_probe.h"

#include "fake_backend.h"
#include "fakes/memory_preferences_store.h"
#include "fakes/test_fakes.h"
#include "test_support.h"

#include "accounts/auth_state_notifier.h"
#include "catalog/catalog_banners_controller.h"
#include "catalog/catalog_controller.h"
#include "catalog/screens/catalog_screen.h"
#include "firebase_core/firebase_core.h"
#include "identity/firebase_bootstrap.h"
#include "identity/identity_auth.h"
#include "orders/order_list_models.h"
#include "orders/screens/my_purchases_screen.h"
#include "startup/app_wiring.h"
#include "navigation/app_shell_service.h"
#include "support/screens/support_chat_screen.h"
#include "support/support_chat_model.h"
#include "support/support_chat_service.h"
#include "theme/app_theme_scope.h"
#include "utils/detached_tasks.h"
#include "utils/json_reader.h"
#include "utils/scope_registry.h"
#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace pelora_bench;

// Runs four Google Benchmark cases on the UI thread and keeps their results in the map returned
// here, under keys such as "stall_ms/orders". Each case hands its bodies to BackendThread, builds
// a real screen, waits for a first load outside the clock, then repeats the load between
// Arrival::start() and Arrival::finish(). Arrival::report() writes the map, and
// printStallSummary() reads it once the cases are over and passes the worst stalls to the targets.
// main() must wire the services, set gBackend and sign in before the cases run, because they use
// gBackend without a null check. A step that fails or times out goes through must(), which ends
// the process.
std::map<std::string, double> &benchSummary() {
    static std::map<std::string, double> summary;
    return summary;
}

namespace {

// These counts are also written out as text in the must() messages and in the labels of
// printStallSummary(), so a change here has to be made there too.
constexpr int kProviders = 2000;
// bannerSet() fills three slots with this many slides each, so 500 here gives 1,500 in one answer.
constexpr int kSlidesPerSlot = 500;
constexpr int kOrders = 2000;
constexpr int kMessages = 10000;

// The fake backend on its own thread: the bodies it sends are made before a measurement starts.
class BackendThread {
public:
    // The thread must be running before the first onThread() call, which waits for its event loop.
    // Creating the backend inside that call ties the Qt objects it makes to the worker thread. The
    // constructor returns after mBaseUrl is written, so baseUrl() needs no lock on the UI thread.
    BackendThread() {
        mThread.start();
        mContext.moveToThread(&mThread);
        onThread([this] {
            mBackend = new FakeBackend;
            if (!mBackend->listen())
                qFatal("the fake backend cannot listen");
            mBaseUrl = mBackend->baseUrl();
        });
    }
    // The backend is deleted on the thread it was made on, and that has to come before quit():
    // once the event loop has ended, a blocking call to it would never return. wait() then makes
    // sure the thread has finished before mThread is destroyed, since destroying a running QThread
    // is fatal.
    ~BackendThread() {
        onThread([this] { delete mBackend; });
        mThread.quit();
        mThread.wait();
    }
    QString baseUrl() const { return mBaseUrl; }
    // Returns after the backend has stored the answer, so a request sent afterwards meets the new
    // body. The cases that alternate bodies rely on a later call for the same method and path
    // replacing the earlier one.
    void serve(const QByteArray &method, const QString &path, const QByteArray &body) {
        onThread([&] { mBackend->setAnswer(method, path, FakeResponse::bytes(body, 200, "application/json; charset=utf-8")); });
    }
    // The JSON is turned into bytes on the calling thread, so call this before Arrival::start() or
    // its cost lands in the measurement.
    void serveJson(const QByteArray &method, const QString &path, const FakeJson &body) {
        serve(method, path, QByteArray::fromStdString(body.dump()));
    }

private:
    // Runs fn on the backend's thread and blocks until it has finished, which is why callers may
    // capture locals by reference. Calling it from the backend's own thread would deadlock.
    template <typename Fn>
    void onThread(Fn fn) {
        QMetaObject::invokeMethod(&mContext, fn, Qt::BlockingQueuedConnection);
    }

    QThread mThread;
    // Lives on mThread and serves as the target of the queued calls: Qt runs the function on the
    // thread its context object belongs to.
    QObject mContext;
    FakeBackend *mBackend = nullptr;
    QString mBaseUrl;
};

// Points at the BackendThread that main() holds on its stack; it owns nothing and is null until
// main() sets it.
BackendThread *gBackend = nullptr;

// Lets the events of the moment run (the paint of what was shown among them).
void settle() {
    // Handling one event often posts another, such as a layout request followed by a paint, so one
    // pass may not be enough. Each pass is capped at 5 ms, so the wait stays bounded even if
    // events keep coming.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One measured arrival: start(), the answer travels, finish() when the screen shows it.
struct Arrival {
    UiStallProbe probe;
    QElapsedTimer clock;
    StallRuns stalls; // the longest stall of each arrival
    // The sum over all arrivals of one case; report() divides it by the number of iterations.
    double totalMs = 0;
    // Settling first keeps events left over from the previous arrival or from setup out of this
    // one's figures.
    void start() {
        settle();
        probe.start();
        clock.start();
    }
    // Settling comes before both readings, so the layout and paint that the answer caused count
    // towards the stall and the total. Nanoseconds become milliseconds: 12,500,000 ns adds 12.5.
    void finish() {
        settle();
        totalMs += double(clock.nsecsElapsed()) / 1e6;
        stalls.add(probe.stopAndWorstMs());
    }
    // The worst arrival, and the median one: on a busy machine the scheduler alone can take the
    // thread away for a while, which the median mostly leaves out.
    void report(benchmark::State &state, const std::string &name) {
        // The total is a mean while the stalls are a worst and a median: arrivals of 40, 50 and 60
        // ms give 150 / 3 = 50. The lower bound of 1 avoids a division by zero if no iteration
        // ran.
        const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["worst_stall_ms"] = stalls.worst();
        state.counters["median_stall_ms"] = stalls.median();
        state.counters["total_ms"] = totalMs / iterations;
        // The three prefixes and the name must match the keys printStallSummary() builds; a case
        // whose stall or total it cannot find is left out of the table without a message.
        benchSummary()["stall_ms/" + name] = stalls.worst();
        benchSummary()["median_stall_ms/" + name] = stalls.median();
        benchSummary()["total_ms/" + name] = totalMs / iterations;
    }
};

// what describes the state that was expected, so the printed text names the thing that did not
// happen. qFatal ends the process, so neither the later cases nor the summary run after a failure.
void must(bool condition, const char *what) {
    if (!condition)
        qFatal("ui_stall_bench: %s", what);
}

// The controllers are members declared before the window, so they outlive it and the screen inside
// it. The screen takes no controller as an argument; they are published on the window as scopes
// before the screen is built.
struct CatalogueTab {
    CatalogController catalog;
    CatalogBannersController banners;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Not owned here: adding it to the layout makes it a child of the window, which deletes it.
    CatalogScreen *screen = nullptr;

    CatalogueTab() {
        CatalogScope::publish(&catalog, window.get());
        CatalogBannersScope::publish(&banners, window.get());
        window->resize(420, 900);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new CatalogScreen(true);
        layout->addWidget(screen);
        window->show();
    }
    // The window goes first, while both controllers still exist for its widgets. Objects that were
    // only scheduled with deleteLater() are then deleted at once, also before the controllers go.
    ~CatalogueTab() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Gives 0 while the list has no model yet, so it can be asked at any moment after
    // construction.
    int rows() const { return screen->list()->model() ? screen->list()->model()->count() : 0; }
};

// Looks the save up by its task name, which must match the one it is started under. The count is
// also zero when no save has begun, so callers ask only once the load itself is over.
bool offlineCopySaved() { return detachedTasksRunning(QStringLiteral("CatalogOfflineCache.saveFromApiJson")) == 0; }

void BM_CatalogueArrives(benchmark::State &state) {
    gBackend->serve("GET", QStringLiteral("/api/v1/catalog"), catalogResponseBody(kProviders));
    // An empty banner answer keeps slides out of the figures of this case.
    gBackend->serveJson("GET", QStringLiteral("/api/v1/catalog/banners"), FakeJson::object());
    CatalogueTab tab;
    tab.catalog.listenHttpCatalogApi();
    // The first load and its save finish outside the clock, so the timed arrivals are refreshes of
    // a tab that is already filled.
    must(waitUntil([&] { return !tab.catalog.isLoading() && offlineCopySaved(); }, std::chrono::seconds(30)),
         "the first catalogue load");
    must(tab.catalog.providers().size() == kProviders, "2,000 providers published");
    Arrival arrival;
    for (auto _ : state) {
        arrival.start();
        runTask(tab.catalog.refreshCatalog(), std::chrono::seconds(30));
        // The save runs apart from the refresh and may still be going when refreshCatalog() ends.
        // Waiting here charges it to the arrival that caused it and not to the next one.
        must(waitUntil(offlineCopySaved, std::chrono::seconds(30)), "the offline copy stored");
        arrival.finish();
        // Checked after the clock stops. The comparison leaves room for rows in the feed that are
        // not providers.
        must(tab.rows() >= kProviders, "the feed shows the catalogue");
    }
    arrival.report(state, "catalogue");
}

// slides per slot, in three slots, each slide with an image and two text layers; tag makes
// the ids of one set differ from another's, so each arrival changes what the tab shows.
FakeJson bannerSet(int slides, const std::string &tag) {
    FakeJson bySlot = FakeJson::object();
    for (const char *slot : {"slot1", "slot2", "slot3"}) {
        FakeJson list = FakeJson::array();
        for (int i = 0; i < slides; ++i) {
            // Tag "a", slot2 and i = 7 give "a-slot2-7", so ids are unique across the slots and
            // across the two sets.
            const std::string id = tag + "-" + slot + "-" + std::to_string(i);
            list.push_back({{"id", id},
                            {"name", "Акция " + std::to_string(i)},
                            {"layoutMode", "image_with_text"},
                            {"imageUrl", "http://127.0.0.1:9/banners/" + id + ".png"},
                            {"aspectRatio", 2.5},
                            {"deepLink", "thepelora://provider/provider-" + std::to_string(i)},
                            {"textLayers",
                             FakeJson::array({{{"text", "Скидка " + std::to_string(i % 50) + "%"},
                                               {"role", "headline"},
                                               {"color", "#FFFFFF"},
                                               {"leftPct", 6},
                                               {"topPct", 12}},
                                              {{"text", "Только до конца месяца"}, {"role", "subtitle"}, {"maxLines", 2}}})}});
        }
        bySlot[slot] = {{"slides", list}};
    }
    // The provider counts 4 and 8 both lie within the 40 providers that the banner case serves
    // beneath the slides.
    return {{"placementConstants", {{"afterProviderCountSlot2", 4}, {"afterProviderCountSlot3", 8}}},
            {"placements", {{"slot1", {{"enabled", true}}}, {"slot2", {{"enabled", true}}}, {"slot3", {{"enabled", true}}}}},
            {"slots", bySlot}};
}

void BM_BannersArrive(benchmark::State &state) {
    // Both bodies are built once, before the loop, so that generating them costs the arrivals
    // nothing.
    const QByteArray sets[2] = {QByteArray::fromStdString(bannerSet(kSlidesPerSlot, "a").dump()),
                                QByteArray::fromStdString(bannerSet(kSlidesPerSlot, "b").dump())};
    // A short catalogue of 40 providers, so that the slides make up the bulk of the work.
    gBackend->serve("GET", QStringLiteral("/api/v1/catalog"), catalogResponseBody(40));
    CatalogueTab tab;
    tab.catalog.listenHttpCatalogApi();
    must(waitUntil([&] { return !tab.catalog.isLoading() && offlineCopySaved(); }, std::chrono::seconds(30)),
         "the catalogue under the banners");
    Arrival arrival;
    int round = 0;
    for (auto _ : state) {
        // Rounds 0, 1, 2 take sets a, b, a, so no arrival repeats the ids of the one before it.
        const QByteArray &body = sets[round++ % 2];
        gBackend->serve("GET", QStringLiteral("/api/v1/catalog/banners"), body);
        arrival.start();
        runTask(tab.banners.refresh(), std::chrono::seconds(30));
        arrival.finish();
        must(tab.banners.payload().slot1.slides.size() == kSlidesPerSlot, "the banners published");
    }
    arrival.report(state, "banners");
}

// The fields follow from i: order 1205 has 1205 % 4 = 1, so it is pending_payment and waiting with
// tariff t1; it belongs to provider-5 and costs 199 + 505 = 704. Amounts run from 199 to 898.
QByteArray orderList(int n) {
    FakeJson orders = FakeJson::array();
    const char *const statuses[] = {"active", "pending_payment", "expired", "cancelled"};
    for (int i = 0; i < n; ++i) {
        orders.push_back({{"id", "order-" + std::to_string(i)},
                          {"displayStatus", "pending"},
                          {"orderStatus", statuses[i % 4]},
                          {"paymentStatus", i % 4 == 1 ? "waiting" : "paid"},
                          {"providerId", "provider-" + std::to_string(i % 200)},
                          {"providerName", "Провайдер " + std::to_string(i % 200)},
                          {"amountRub", 199 + i % 700},
                          {"tariffId", "t" + std::to_string(i % 4)},
                          {"tariff", {{"id", "t" + std::to_string(i % 4)}, {"name", "Стандарт"}, {"price", "₽299"},
                                      {"subscription", "1 месяц"}, {"devices", "3 устройства"}}},
                          {"createdAt", "2025-03-07T09:05:00Z"},
                          {"updatedAt", "2025-03-07T09:06:00Z"},
                          {"expiresAt", "2025-04-07T09:05:00Z"}});
    }
    return QByteArray::fromStdString(FakeJson{{"orders", orders}}.dump());
}

void BM_OrderListArrives(benchmark::State &state) {
    gBackend->serve("GET", QStringLiteral("/api/v1/me/orders"), orderList(kOrders));
    Navigator nav;
    AppThemeScope theme{ThemeMode::Light, nullptr};
    // Published before the screen is pushed, so the theme is already in place when the screen
    // joins the navigator.
    AppThemeScope::publish(&theme, &nav);
    auto *screen = new MyPurchasesScreen;
    nav.resize(420, 900);
    nav.push(screen);
    nav.show();
    must(waitUntil([&] { return !screen->model().loading(); }, std::chrono::seconds(30)), "the first order list");
    must(screen->model().orders().size() == kOrders, "2,000 orders shown");
    Arrival arrival;
    for (auto _ : state) {
        arrival.start();
        runTask(screen->model().load(false), std::chrono::seconds(30));
        arrival.finish();
        // Every answer carries the same 2,000 orders, so the count alone could not tell a failed
        // reload from a good one; the error flag is checked as well.
        must(screen->model().orders().size() == kOrders && !screen->model().error(), "the order list shown");
    }
    arrival.report(state, "orders");
    // theme is declared after nav and so is destroyed before it. Withdrawing the scope here keeps
    // the registry from pointing at a dead theme while the navigator is torn down.
    ScopeRegistry::withdraw("AppThemeScope", &nav);
}

// A conversation of n messages; tag makes the ids of one body differ from another's.
QByteArray conversation(int n, const std::string &tag) {
    FakeJson messages = FakeJson::array();
    for (int i = 0; i < n; ++i) {
        // Messages are one minute apart: i = 1501 gives minute 1, hour 25 % 24 = 1 and day 1 + 1 =
        // 2, that is 2025-03-02T01:01:00Z. Times would start to repeat after 28 days, or 40,320
        // messages; 10,000 of them end on day 7.
        const int minute = i % 60;
        const int hour = (i / 60) % 24;
        const int day = 1 + (i / 1440) % 28;
        char created[32];
        std::snprintf(created, sizeof created, "2025-03-%02dT%02d:%02d:00Z", day, hour, minute);
        messages.push_back({{"id", tag + "-" + std::to_string(i)},
                            {"text", i % 3 == 0 ? "Здравствуйте! Не подключается VPN, пишет «нет соединения»."
                                                : "Обновите подписку в приложении и попробуйте снова."},
                            {"fromUser", i % 2 == 0},
                            {"createdAt", created}});
    }
    return QByteArray::fromStdString(
        FakeJson{{"ticketId", "t-1"}, {"ticketStatus", "open"}, {"messages", messages}}.dump());
}

void BM_SupportConversationArrives(benchmark::State &state) {
    const QByteArray bodies[2] = {conversation(kMessages, "a"), conversation(kMessages, "b")};
    gBackend->serveJson("GET", QStringLiteral("/api/v1/me/support/order-providers"), {{"providers", FakeJson::array()}});
    gBackend->serveJson("GET", QStringLiteral("/api/v1/me/reports"), {{"error", {{"code", "report_not_found"}}}});
    gBackend->serveJson("POST", QStringLiteral("/api/v1/me/support/tickets/{id}/mark-read"), FakeJson::object());
    gBackend->serveJson("GET", QStringLiteral("/api/v1/me/support/unread-count"), {{"unreadCount", 0}});
    gBackend->serveJson("GET", QStringLiteral("/api/v1/me/support/tickets"),
                        {{"tickets", FakeJson::array({{{"ticketId", "t-1"},
                                                       {"providerId", "sokol"},
                                                       {"status", "open"},
                                                       {"createdAt", "2025-03-07T09:05:00Z"}}})}});
    // The first conversation is set b because the loop begins with set a, so even the first timed
    // arrival replaces every message id.
    gBackend->serve("GET", QStringLiteral("/api/v1/me/support/messages"), bodies[1]);
    Navigator nav;
    AppThemeScope theme{ThemeMode::Light, nullptr};
    AppThemeScope::publish(&theme, &nav);
    // The chat is pointed at ticket t-1 before the screen is built; the ticket list and both
    // conversation bodies carry the same id.
    AppShellService::instance().openSupport({.contextProviderId = QStringLiteral("sokol"), .ticketId = QStringLiteral("t-1")});
    auto *screen = new SupportChatScreen(true);
    nav.resize(420, 900);
    nav.push(screen);
    nav.show();
    LazyList *list = screen->messageList();
    // This wait also establishes that the list has a model, which the loop below then uses without
    // a null check.
    must(waitUntil([&] { return list->model() && list->model()->count() == kMessages; }, std::chrono::seconds(60)),
         "the first conversation shown");
    Arrival arrival;
    int round = 0;
    for (auto _ : state) {
        const int set = round++ % 2;
        const QString tag = QString::fromLatin1(set == 0 ? "a-" : "b-");
        gBackend->serve("GET", QStringLiteral("/api/v1/me/support/messages"), bodies[set]);
        SupportChatService &service = SupportChatService::instance();
        arrival.start();
        // A new conversation body replaces the cached one, as after a send.
        service.resetAndPoke(service.sessionKey());
        // Both sets have the same number of messages, so the count would hold for the old
        // conversation too; the tag in the first row's key shows that the new one has arrived. The
        // reset is not awaited, so this wait is the time in which the answer travels.
        must(waitUntil([&] { return list->model()->count() == kMessages && list->model()->keyAt(0).contains(tag); },
                       std::chrono::seconds(60)),
             "the conversation shown");
        arrival.finish();
    }
    arrival.report(state, "support");
    ScopeRegistry::withdraw("AppThemeScope", &nav);
}

void printStallSummary() {
    if (benchSummary().empty())
        return; // a filter left none of these
    std::printf("\nLongest stall of the UI thread while a big answer arrives, %d runs each (target < 16 ms on the worst)\n",
                kStallRuns);
    std::printf("  %-44s %14s %14s %14s\n", "", "worst stall ms", "median stall", "total ms");
    // key has to equal the name given to Arrival::report(), and target the label used in the table
    // of targets.
    const struct {
        const char *label;
        const char *key;
        const char *target; // the label in the table of targets
    } rows[] = {{"catalogue, 2,000 providers", "catalogue", "catalogue arrives: worst UI stall (ms)"},
                {"banners, 1,500 slides in three carousels", "banners", "banners arrive: worst UI stall (ms)"},
                {"order list, 2,000 orders", "orders", "order list arrives: worst UI stall (ms)"},
                {"support conversation, 10,000 messages", "support", "support chat arrives: worst UI stall (ms)"}};
    for (const auto &row : rows) {
        // A case that was filtered out has no entry and is skipped. Checking the stall is enough
        // to use the total and the median as well, because report() writes all three together.
        const auto stall = benchSummary().find(std::string("stall_ms/") + row.key);
        const auto total = benchSummary().find(std::string("total_ms/") + row.key);
        if (stall == benchSummary().end())
            continue;
        std::printf("  %-44s %14.1f %14.1f %14.1f\n", row.label, stall->second,
                    benchSummary()[std::string("median_stall_ms/") + row.key], total->second);
        // Only the worst stall is judged, and it is passed on unrounded: 16.04 prints as 16.0 but
        // goes to the check as 16.04.
        checkTarget(row.target, stall->second, false, 16);
    }
}

// The handler that was installed before ours; quietBenchMessages() passes on to it whatever it
// does not drop.
QtMessageHandler gQtHandler = nullptr;

// The offscreen platform's note for every new window and the app's own logs would bury the results.
void quietBenchMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Debug and info messages go whatever they say, while warnings and worse are matched by text
    // or category. The text of a must() failure therefore still reaches the console.
    if (type == QtDebugMsg || type == QtInfoMsg || message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    // The banners' images point at a closed port: their failures are expected.
    if (context.category && qstrcmp(context.category, "images") == 0)
        return;
    gQtHandler(type, context, message);
}

} // namespace

// The fixed iteration count stops the library from choosing its own, so each worst and median
// covers kStallRuns arrivals, the number printed in the summary's heading.
BENCHMARK(BM_CatalogueArrives)->Unit(benchmark::kMillisecond)->Iterations(kStallRuns);
BENCHMARK(BM_BannersArrive)->Unit(benchmark::kMillisecond)->Iterations(kStallRuns);
BENCHMARK(BM_OrderListArrives)->Unit(benchmark::kMillisecond)->Iterations(kStallRuns);
BENCHMARK(BM_SupportConversationArrives)->Unit(benchmark::kMillisecond)->Iterations(kStallRuns);

int main(int argc, char **argv) {
    // Qt reads the platform when QApplication is constructed, so this has to come first. A value
    // already in the environment is kept, which allows a run in visible windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    gQtHandler = qInstallMessageHandler(quietBenchMessages);
    TempXdg xdg;
    // Names a socket path inside the temporary directory, so the run does not join the desktop's
    // session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + xdg.path().toUtf8() + "/no-session-bus");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ThePelora"));
    // Initialize() takes the flags it knows out of argv; anything left over is reported and ends
    // the run before any service is started.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerTestFakes();
    // The App's edges, as its start wires them.
    wireAppServices();
    AppThemeApplier::apply(AppTheme::light());
    // Declared after app, so it is stopped and destroyed while the application object still
    // exists.
    BackendThread backend;
    gBackend = &backend;
    qputenv("THEPELORA_DEV_BACKEND", backend.baseUrl().toUtf8());
    FirebaseOptions options;
    options.apiKey = QStringLiteral("bench-web-api-key");
    options.projectId = QStringLiteral("thepelora");
    // Sends the identity requests to the fake backend too, so the sign-in below stays on this
    // machine.
    options.pointAllHostsAt(backend.baseUrl());
    runTask(FirebaseCore::initializeApp(options));
    // Anna, a full account: every answer below needs her session.
    runTask(FirebaseBootstrap::ensureAuth());
    const IdentitySession anna =
        runTask(IdentityAuth::signInWithEmailPassword(QStringLiteral("anna@example.com"), QStringLiteral("correct-horse")));
    FirebaseBootstrap::setIdentityUid(anna.uid);
    runTask(AuthStateNotifier::instance().refresh());
    // The cases request data of a signed-in account, so a failed sign-in stops the run here and
    // not later as a puzzling timeout.
    must(AuthStateNotifier::instance().snapshot().isFullAccount(), "Anna signed in");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must come before printTargets(), because this is where the stalls are handed to
    // checkTarget().
    printStallSummary();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The result becomes the exit code, 0 for true and 1 for false, so a script can act on it.
    return printTargets() ? 0 : 1;
}
