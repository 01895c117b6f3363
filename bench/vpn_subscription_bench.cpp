// Parsing a subscription of 10,000 share links sent as Base64 (every node converted, normalised
// and validated), against the floor of that work: decoding the Base64 and finding the links with
// the share-link pattern, nothing more.
#include "bench_summary.h"
#include "bench_targets.h"
#include "ui_stall_probe.h"

#include "preferences/preferences_store.h"
#include "vpn/links/vpn_share_link_uri.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"
#include "vpn/vpn_controller.h"
#include "vpn/widgets/vpn_shield_subscriptions_list.h"
#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/lists/lazy_list.h"

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kSubscriptionLinks = 10000;

// A mix like a large provider's list: REALITY and websocket VLESS, Trojan over gRPC, VMess,
// Shadowsocks and a few Hysteria2 servers, each with its own host and name.
QString subscriptionLink(int i) {
    const QString host = QStringLiteral("node%1.provider-example.net").arg(i);
    const QString name = QStringLiteral("%F0%9F%87%B3%F0%9F%87%B1%20Node%20") + QString::number(i);
    switch (i % 6) {
    case 0:
    case 1:
        return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b3%1@%2:443?type=tcp&security=reality"
                              "&sni=www.microsoft.com&fp=chrome&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc"
                              "&sid=6ba85179e30d4fc2&spx=%2F&flow=xtls-rprx-vision#%3")
            .arg(i % 10000, 4, 10, QLatin1Char('0'))
            .arg(host, name);
    case 2:
        return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@%1:443?type=ws&security=tls&path=%2Fws"
                              "%3Fed%3D2048&host=%1&sni=%1&fp=chrome&alpn=h2%2Chttp%2F1.1#%2")
            .arg(host, name);
    case 3:
        return QStringLiteral("trojan://s3cret-%1@%2:443?type=grpc&serviceName=grpc-svc&security=tls&sni=%2#%3")
            .arg(QString::number(i), host, name);
    case 4: {
        const QByteArray vmess = QStringLiteral(R"({"v":"2","ps":"VMess %1","add":"%2","port":"443","id":"11111111-2222-)"
                                                R"(3333-4444-555555555555","aid":"0","scy":"auto","net":"ws","type":"none",)"
                                                R"("host":"%2","path":"/ray","tls":"tls","sni":"%2"})")
                                     .arg(QString::number(i), host)
                                     .toUtf8();
        return QStringLiteral("vmess://") + QString::fromLatin1(vmess.toBase64());
    }
    default:
        if (i % 12 == 5)
            return QStringLiteral("hy2://user:pass-%1@%2:8443?sni=%2#%3").arg(QString::number(i), host, name);
        return QStringLiteral("ss://") +
               QString::fromLatin1(QByteArray("chacha20-ietf-poly1305:password-").append(QByteArray::number(i)).toBase64(
                   QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
               QStringLiteral("@%1:8388#%2").arg(host, name);
    }
}

const QString &subscriptionBody() {
    static const QString body = [] {
        QStringList links;
        for (int i = 0; i < kSubscriptionLinks; ++i)
            links << subscriptionLink(i);
        return QString::fromLatin1(links.join(QLatin1Char('\n')).toUtf8().toBase64());
    }();
    return body;
}

enum class SubscriptionWork { Parse, DecodeAndScan };

// One run of the work; what it finds is left in profiles or links.
qsizetype runSubscriptionWork(SubscriptionWork work, const QString &body, QList<VpnProfile> &profiles, QStringList &links) {
    if (work == SubscriptionWork::Parse) {
        profiles = VpnSubscriptionParser::parseProfiles(body);
        return profiles.size();
    }
    const QString text = QString::fromUtf8(shareLinkBase64Decoded(body).value_or(QByteArray()));
    QRegularExpressionMatchIterator it = VpnSubscriptionParser::shareLinkPattern().globalMatch(text);
    while (it.hasNext())
        links << it.next().captured(0);
    return links.size();
}

double subscriptionMsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_Subscription(benchmark::State &state, SubscriptionWork work) {
    const QString &body = subscriptionBody();
    const char *key = work == SubscriptionWork::Parse ? "parse" : "decode_scan";
    // One run before the clock: the first one in the process also grows the heap (fresh pages
    // are slow to fault in on a virtual machine), compiles the pattern and loads the code, and
    // the variant that happened to run second would find all that done. It is shown apart.
    {
        QList<VpnProfile> profiles;
        QStringList links;
        const auto start = std::chrono::steady_clock::now();
        runSubscriptionWork(work, body, profiles, links);
        benchSummary().try_emplace(std::string("subscription_first_ms/") + key, subscriptionMsSince(start));
    }
    qsizetype items = 0;
    double ms = 0;
    for (auto _ : state) {
        // Results are dropped after the clock stops: what is measured is the work, not the freeing.
        QList<VpnProfile> profiles;
        QStringList links;
        const auto start = std::chrono::steady_clock::now();
        items = runSubscriptionWork(work, body, profiles, links);
        ms += subscriptionMsSince(start);
        benchmark::DoNotOptimize(profiles.constData());
        benchmark::DoNotOptimize(links.constData());
    }
    ms /= double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms"] = ms;
    state.counters["items"] = double(items);
    benchSummary()[std::string("subscription_ms/") + key] = ms;
    benchSummary()[std::string("subscription_items/") + key] = double(items);
}

} // namespace

BENCHMARK_CAPTURE(BM_Subscription, parse, SubscriptionWork::Parse)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_CAPTURE(BM_Subscription, decode_scan, SubscriptionWork::DecodeAndScan)->Unit(benchmark::kMillisecond);

// ---- the import of a 100,000-link subscription, end to end ----------------------------------
//
// What a user meets: the VPN tab's controller fetches a 100,000-link subscription from a server
// on 127.0.0.1, parses it, stores the entry, and the tab's list (its card expanded, as the active
// one is) shows the nodes. Measured side by side for a first import and for a refresh of the
// same subscription: the UI thread's longest stall while it ran, the whole time, and the memory
// the nodes and the list hold (RSS above the start, after malloc_trim), next to the memory of the
// same links held as bare strings.


namespace {

constexpr int kImportLinks = 100000;

// Short links, so that 100,000 of them stay under the fetch's 8 MiB cap as plain text: TLS
// Trojan, VLESS over websocket and Shadowsocks, each with its own host and name.
QString importLink(int i) {
    const QString host = QStringLiteral("n%1.ex.net").arg(i);
    switch (i % 3) {
    case 0:
        return QStringLiteral("trojan://pw-%1@%2:443?security=tls#DE%20%1").arg(QString::number(i), host);
    case 1:
        return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@%1:443?type=ws&security=tls#NL%20%2")
            .arg(host, QString::number(i));
    default:
        return QStringLiteral("ss://YWVzLTEyOC1nY206cHc@%1:8388#FI%20%2").arg(host, QString::number(i));
    }
}

QStringList importLinks(int count = kImportLinks) {
    QStringList links;
    links.reserve(count);
    for (int i = 0; i < count; ++i)
        links << importLink(i);
    return links;
}

// The resident set in bytes, after handing freed heap back to the system.
double residentBytes() {
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : -1;
}

// Answers every GET with the body, on a thread of its own so that serving is not counted as the
// application's stall.
class SubscriptionServer : public QObject {
public:
    explicit SubscriptionServer(QByteArray body) : mBody(std::move(body)) {
        moveToThread(&mThread);
        mThread.start();
        QMetaObject::invokeMethod(this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~SubscriptionServer() override {
        QMetaObject::invokeMethod(this, [this] { delete mServer; }, Qt::BlockingQueuedConnection);
        mThread.quit();
        mThread.wait();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/sub/bench-token-0123456789").arg(mPort); }

private:
    void listen() {
        mServer = new QTcpServer;
        mServer->listen(QHostAddress::LocalHost);
        mPort = mServer->serverPort();
        QObject::connect(mServer, &QTcpServer::newConnection, mServer, [this] {
            while (QTcpSocket *socket = mServer->nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (!request->contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                  QByteArray::number(mBody.size()) + "\r\nConnection: close\r\n\r\n");
                    socket->write(mBody);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QByteArray mBody;
    QThread mThread;
    QTcpServer *mServer = nullptr;
    quint16 mPort = 0;
};

struct ImportRun {
    double stallMs = 0;
    double stallCpuMs = 0;
    double totalMs = 0;
    int nodes = 0;
    int rows = 0;
};

// Imports url through the tab's controller, the list rebuilt on every change as the tab does.
ImportRun runImport(VpnController &controller, VpnShieldSubscriptionsList &list, const QString &url) {
    UiStallProbe probe;
    bool done = false;
    probe.start();
    const auto start = std::chrono::steady_clock::now();
    [](VpnController &c, QString u, bool *flag) -> QCoro::Task<> {
        co_await c.importFromUrl(u, true);
        *flag = true;
    }(controller, url, &done);
    while (!done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents(); // laid out and painted
    ImportRun run;
    run.totalMs = subscriptionMsSince(start);
    run.stallMs = probe.stopAndWorstMs();
    run.stallCpuMs = probe.worstStallCpuMs();
    run.nodes = int(controller.profiles().size());
    run.rows = int(list.list()->boundRowWidgets().size());
    return run;
}

// Runs kStallRuns times, each in a fresh window with a fresh controller: a first import, a
// refresh of it, then a subscription of 100 links. The stalls are judged on the worst run.
void BM_SubscriptionImport(benchmark::State &state) {
    static QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toUtf8());
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>());
    AppThemeApplier::apply(AppTheme::light());

    const QByteArray body = importLinks().join(QLatin1Char('\n')).toUtf8();
    SubscriptionServer server(body);
    const QString url = server.url();
    // The same path with 100 links: what an import costs whatever its size.
    SubscriptionServer smallServer(importLinks(100).join(QLatin1Char('\n')).toUtf8());

    struct Variant {
        const char *name;
        StallRuns stalls;
        ImportRun worst; // the run with the longest stall
        double worstTotalMs = 0;
        void add(const ImportRun &run) {
            if (stalls.ms.empty() || run.stallMs > worst.stallMs)
                worst = run;
            stalls.add(run.stallMs);
            worstTotalMs = std::max(worstTotalMs, run.totalMs);
        }
    };
    Variant first{"import"}, again{"refresh"}, small{"small"};
    StallRuns held; // MB the nodes and the list hold, per run (the median is shown)

    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->resize(420, 900);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        VpnController controller;
        auto *list = new VpnShieldSubscriptionsList({});
        layout->addWidget(list);
        window->show();
        QSet<QString> expanded{VpnSubscriptionEntry::idForUrl(url)};
        QObject::connect(&controller, &AbstractVpnTabController::changed, list,
                         [&] { list->rebuild(controller, expanded); });
        list->rebuild(controller, expanded);
        QApplication::processEvents();
        const double before = residentBytes();

        first.add(runImport(controller, *list, url));
        held.add((residentBytes() - before) / 1e6);
        again.add(runImport(controller, *list, url));
        small.add(runImport(controller, *list, smallServer.url()));
    }

    // The floor: the same links as bare strings, nothing else.
    const double linksBefore = residentBytes();
    QStringList links = importLinks();
    const double linksHeld = residentBytes() - linksBefore;
    benchmark::DoNotOptimize(links.constData());

    auto &summary = benchSummary();
    for (const Variant *v : {&first, &again, &small}) {
        const std::string name = v->name;
        summary["import_stall_ms/" + name] = v->stalls.worst();
        summary["import_stall_median_ms/" + name] = v->stalls.median();
        summary["import_stall_cpu_ms/" + name] = v->worst.stallCpuMs;
        summary["import_total_ms/" + name] = v->worstTotalMs;
        summary["import_nodes/" + name] = v->worst.nodes;
        summary["import_rows_built/" + name] = v->worst.rows;
        summary["import_runs/" + name] = double(v->stalls.ms.size());
    }
    summary["import_mb/nodes"] = held.median();
    summary["import_mb/links"] = linksHeld / 1e6;
    summary["import_body_mb/body"] = double(body.size()) / 1e6;
    state.counters["worst_stall_ms"] = first.stalls.worst();
    state.counters["median_stall_ms"] = first.stalls.median();
    state.counters["total_ms"] = first.worstTotalMs;
    state.counters["mb"] = held.median();
}

} // namespace

BENCHMARK(BM_SubscriptionImport)->Unit(benchmark::kMillisecond)->Iterations(kStallRuns);
