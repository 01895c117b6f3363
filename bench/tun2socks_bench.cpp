// tun2socks_bench: the lwIP bridge between a TUN device and v2ray, in network namespaces of its
// own (root only; it says why and exits when it cannot build them). In one run it measures a
// bulk download and a bulk upload through TUN -> bridge -> core against the same transfer
// through the core's SOCKS port directly, the bridge's CPU per GB each way, and its peak memory
// over 10,000 short connections.

#include "ip_packet.h"
#include "lwip_engine.h"
#include "lwip_bridge.h"
#include "netns_harness.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Tun2socks;
using namespace t2snet;

namespace {

constexpr qint64 kTransferBytes = 512ll << 20;
constexpr int kShortConnections = 10000;
constexpr int kWarmUpConnections = 1000;
constexpr int kClientThreads = 32;

NetnsTopology *gTopology = nullptr;
std::map<std::string, std::vector<double>> gFigures;
std::map<std::string, double> gMemory;
QString gUploadFile;

enum class Direction { Download, Upload };

const char *directionName(Direction direction) {
    return direction == Direction::Download ? "download" : "upload";
}

// curl's own average speed, so process start-up stays out of the figure. An upload PUTs a
// sparse file (reading it costs curl next to nothing) without waiting for "100 Continue".
double curlMbits(Direction direction, const QString &ns, const QStringList &extra) {
    const bool up = direction == Direction::Upload;
    QStringList arguments{QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("curl"),
                          QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          QStringLiteral("-w"),
                          up ? QStringLiteral("%{speed_upload} %{size_upload}") : QStringLiteral("%{speed_download} %{size_download}")};
    if (up)
        arguments << QStringLiteral("-H") << QStringLiteral("Expect:") << QStringLiteral("-T") << gUploadFile;
    const QString url = up ? QStringLiteral("http://10.201.0.1:8080/sink")
                           : QStringLiteral("http://10.201.0.1:8080/bytes/%1").arg(kTransferBytes);
    const ToolResult result = runTool(QStringLiteral("ip"), arguments + extra + QStringList{url}, 300000);
    const QList<QByteArray> fields = result.output.trimmed().split(' ');
    if (result.exitCode != 0 || fields.size() != 2 || fields[1].toLongLong() != kTransferBytes)
        return -1;
    return fields[0].toDouble() * 8 / 1e6;
}

// What a thread of this process, found by its name, has used so far: CPU seconds (user and
// system) and the times it went to sleep waiting (voluntary context switches: each costs a
// wake-up before the thread goes on). -1 when not found. Less at the mercy of other load on the
// machine than the throughput, so they show what a change saves.
struct ThreadUsage {
    double cpuSeconds = -1;
    double sleeps = -1;
};

ThreadUsage threadUsage(const QByteArray &name) {
    const QString tasks = QStringLiteral("/proc/self/task");
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : threads) {
        QFile comm(tasks + u'/' + tid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        ThreadUsage usage;
        QFile stat(tasks + u'/' + tid + QStringLiteral("/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() >= 13)
                usage.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
        }
        QFile status(tasks + u'/' + tid + QStringLiteral("/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:"))
                    usage.sleeps = line.mid(24).trimmed().toDouble();
            }
        }
        return usage;
    }
    return {};
}

const QByteArray kEngineThread = Tun2socks::detail::LwipEngine::kEngineThreadName;

// Each iteration moves the bytes through the core's SOCKS port and then through the tunnel, so
// drift in the machine's load hits both paths alike.
void transferTunnelAgainstSocks(benchmark::State &state, Direction direction) {
    const QString proxy = QStringLiteral("socks5://127.0.0.1:%1").arg(gTopology->socksPort());
    const std::string key = directionName(direction);
    const std::pair<const char *, QByteArray> threads[] = {
        {"engine", kEngineThread}, {"pump", TunPump::kThreadName}, {"writer", TunPump::kWriterThreadName}};
    for (auto _ : state) {
        const double socks = curlMbits(direction, gTopology->serverNamespace(), {QStringLiteral("-x"), proxy});
        ThreadUsage before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = threadUsage(threads[i].second);
        const double tunnel = curlMbits(direction, gTopology->clientNamespace(), {});
        if (socks <= 0 || tunnel <= 0) {
            state.SkipWithError("a transfer failed");
            return;
        }
        gFigures[key + "/socks"].push_back(socks);
        gFigures[key + "/tunnel"].push_back(tunnel);
        const double perGb = double(1 << 30) / double(kTransferBytes);
        for (int i = 0; i < 3; ++i) {
            const ThreadUsage after = threadUsage(threads[i].second);
            const std::string thread = key + '/' + threads[i].first;
            if (before[i].cpuSeconds >= 0 && after.cpuSeconds >= 0)
                gFigures[thread + "_cpu"].push_back(1000 * (after.cpuSeconds - before[i].cpuSeconds) * perGb);
            if (before[i].sleeps >= 0 && after.sleeps >= 0)
                gFigures[thread + "_sleeps"].push_back((after.sleeps - before[i].sleeps) * perGb);
        }
        state.SetIterationTime(double(kTransferBytes) * 8 / 1e6 / tunnel);
    }
    state.counters["tunnel_Mbit/s"] = gFigures[key + "/tunnel"].back();
    state.counters["socks_Mbit/s"] = gFigures[key + "/socks"].back();
    if (!gFigures[key + "/engine_cpu"].empty())
        state.counters["engine_cpu_ms/GB"] = gFigures[key + "/engine_cpu"].back();
    state.SetBytesProcessed(int64_t(state.iterations()) * kTransferBytes);
}

void BM_DownloadTunnelAgainstSocks(benchmark::State &state) {
    transferTunnelAgainstSocks(state, Direction::Download);
}

void BM_UploadTunnelAgainstSocks(benchmark::State &state) {
    transferTunnelAgainstSocks(state, Direction::Upload);
}

long statusKb(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void resetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// `count` short HTTP exchanges through the tunnel, kClientThreads at a time; returns failures.
int shortConnections(int count) {
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClientThreads; ++t)
        clients.push_back(threadInNamespace(gTopology->clientNamespace(), [&] {
            const IpEndpoint server = NetnsTopology::httpEndpoint4();
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(server.port);
            std::memcpy(&address.sin_addr, server.address.bytes.data(), 4);
            while (next++ < count) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                timeval timeout{20, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
                const char request[] = "GET /small HTTP/1.0\r\n\r\n";
                ok = ok && ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) > 0;
                // Like a browser: done once the body is in, then close (the core takes its time
                // to pass the server's close on).
                QByteArray answer;
                char buffer[512];
                while (ok && !answer.endsWith("\r\n\r\nsmall\n")) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        ok = false;
                    else
                        answer.append(buffer, n);
                }
                ::close(fd);
                if (!ok)
                    ++failed;
            }
        }));
    for (std::thread &client : clients)
        client.join();
    return failed.load();
}

void BM_ShortConnectionsMemory(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        const int warmUpFailures = shortConnections(kWarmUpConnections);
        resetPeakMemory();
        const long before = statusKb("VmHWM:");
        state.ResumeTiming();
        const int failures = shortConnections(kShortConnections) + warmUpFailures;
        state.PauseTiming();
        const long after = statusKb("VmHWM:");
        gMemory["before_kb"] = double(before);
        gMemory["after_kb"] = double(after);
        gMemory["failures"] = failures;
        // Connections the clients have just closed may still be winding down (FIN, the core's
        // side): what stays after a few seconds is left open.
        int open = lwipEngineStats().tcpConnections;
        for (int wait = 0; open > 0 && wait < 300; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            open = lwipEngineStats().tcpConnections;
        }
        gMemory["open_after"] = open;
        state.counters["VmHWM_before_kB"] = double(before);
        state.counters["VmHWM_after_kB"] = double(after);
        state.counters["failures"] = failures;
        state.ResumeTiming();
    }
}

// What mapping a TCP segment in front of lwIP costs: parsing it and rewriting its endpoints
// (checksums included), once each way, as every segment of a flow goes through.
void BM_MapSegmentBothWays(benchmark::State &state) {
    const auto endpoint = [](const char *address, uint16_t port) {
        return IpEndpoint{*IpAddress::fromString(QString::fromLatin1(address)), port};
    };
    const IpEndpoint client = endpoint("10.0.0.2", 40000), server = endpoint("203.0.113.7", 443);
    const IpEndpoint privateClient = endpoint("198.18.0.9", 1024), lwip = endpoint("198.18.0.1", 1);
    // A full-sized segment, built once by rewriting a bare header into place.
    QByteArray packet(20 + 20 + int(state.range(0)), '\0');
    packet[0] = 0x45;
    packet[2] = char(packet.size() >> 8);
    packet[3] = char(packet.size() & 0xff);
    packet[9] = 6;
    packet[22] = 0x01; // destination port 443
    packet[23] = char(0xbb);
    packet[32] = 0x50;
    packet[33] = 0x10;
    for (auto _ : state) {
        auto in = parseIpPacket(packet);
        rewriteTcpEndpoints(reinterpret_cast<uint8_t *>(packet.data()), *in, privateClient, lwip);
        auto out = parseIpPacket(packet);
        rewriteTcpEndpoints(reinterpret_cast<uint8_t *>(packet.data()), *out, client, server);
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MapSegmentBothWays)->Arg(0)->Arg(1460);

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct BridgeTarget {
    std::string label;
    double value;
    const char *relation; // ">=" or "<="
    double bound;
    bool met() const { return relation[0] == '>' ? value >= bound : value <= bound; }
};

// The side-by-side table, then every target with PASS or FAIL (the layout of scripts/bench's
// table, which gathers it); false when one is missed.
bool printTun2socksSummary() {
    std::vector<BridgeTarget> targets;
    std::printf("\nBulk transfers of %lld MB (median of the runs; CPU per GB through the tunnel)\n", kTransferBytes >> 20);
    std::printf("  %-10s %14s %14s %9s %18s %18s %18s\n", "", "tunnel Mbit/s", "SOCKS Mbit/s", "ratio",
                "engine ms CPU/GB", "reader ms CPU/GB", "writer ms CPU/GB");
    std::string sleeps;
    for (const Direction direction : {Direction::Download, Direction::Upload}) {
        const std::string key = directionName(direction);
        const double tunnel = median(gFigures[key + "/tunnel"]);
        const double socks = median(gFigures[key + "/socks"]);
        if (tunnel <= 0 || socks <= 0)
            continue;
        // Each round's own ratio: the two transfers of a round ran back to back.
        std::vector<double> ratios;
        for (size_t i = 0; i < gFigures[key + "/tunnel"].size() && i < gFigures[key + "/socks"].size(); ++i)
            ratios.push_back(100 * gFigures[key + "/tunnel"][i] / gFigures[key + "/socks"][i]);
        const double ratio = median(ratios);
        std::printf("  %-10s %14.0f %14.0f %7.0f %% %18.0f %18.0f %18.0f\n", key.c_str(), tunnel, socks, ratio,
                    median(gFigures[key + "/engine_cpu"]), median(gFigures[key + "/pump_cpu"]),
                    median(gFigures[key + "/writer_cpu"]));
        char line[160];
        std::snprintf(line, sizeof line, "  %-10s %18.0f %18.0f %18.0f\n", key.c_str(),
                      median(gFigures[key + "/engine_sleeps"]), median(gFigures[key + "/pump_sleeps"]),
                      median(gFigures[key + "/writer_sleeps"]));
        sleeps += line;
        targets.push_back({"bridge " + key + ": tunnel / SOCKS (%)", ratio, ">=", 80});
    }
    if (!sleeps.empty()) {
        std::printf("\nThreads going to sleep per GB (each a wake-up the next packet waits for)\n");
        std::printf("  %-10s %18s %18s %18s\n%s", "", "engine", "reader", "writer", sleeps.c_str());
    }
    if (gMemory.count("before_kb")) {
        const double growth = 100 * (gMemory["after_kb"] - gMemory["before_kb"]) / gMemory["before_kb"];
        std::printf("\n%d short connections after %d to warm up\n", kShortConnections, kWarmUpConnections);
        std::printf("  VmHWM %0.f kB -> %0.f kB: %+.1f %%\n", gMemory["before_kb"], gMemory["after_kb"], growth);
        std::printf("  failed exchanges: %.0f, connections left open: %.0f\n", gMemory["failures"],
                    gMemory["open_after"]);
        targets.push_back({"bridge: peak memory growth over short connections (%)", growth, "<=", 10});
    }
    if (targets.empty())
        return true;
    std::printf("\nTargets\n");
    bool allMet = true;
    for (const BridgeTarget &target : targets) {
        allMet = allMet && target.met();
        std::printf("  %-56s %10.2f  %s %-8g %s\n", target.label.c_str(), target.value, target.relation, target.bound,
                    target.met() ? "PASS" : "FAIL");
    }
    return allMet;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const QString reason = netnsUnavailableReason();
    if (!reason.isEmpty()) {
        std::printf("tun2socks_bench: the download and memory runs are skipped: %s\n", qPrintable(reason));
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    // Five rounds each way: the median stands up to other load on the machine better than three.
    benchmark::RegisterBenchmark("BM_DownloadTunnelAgainstSocks", BM_DownloadTunnelAgainstSocks)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UploadTunnelAgainstSocks", BM_UploadTunnelAgainstSocks)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ShortConnectionsMemory", BM_ShortConnectionsMemory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    NetnsTopology topology;
    QString error;
    if (!topology.setUp(&error)) {
        std::fprintf(stderr, "tun2socks_bench: %s\n", qPrintable(error));
        return 1;
    }
    gTopology = &topology;
    HttpTestServer http(topology.serverNamespace(), {NetnsTopology::httpEndpoint4()});
    if (!http.listening()) {
        std::fprintf(stderr, "tun2socks_bench: the HTTP server did not start\n");
        return 1;
    }
    // What curl uploads: sparse, so reading it costs next to nothing.
    gUploadFile = QDir::tempPath() + QStringLiteral("/t2s-upload-%1.bin").arg(getpid());
    QFile upload(gUploadFile);
    if (!upload.open(QIODevice::WriteOnly) || !upload.resize(kTransferBytes)) {
        std::fprintf(stderr, "tun2socks_bench: cannot create %s\n", qPrintable(gUploadFile));
        return 1;
    }
    upload.close();
    TunPump pump(topology.tunFd());
    std::shared_ptr<Tun2SocksBridge> tunnel;
    runInNamespace(topology.serverNamespace(), [&] {
        const auto bridge = createLwipBridge();
        if (!bridge->start(pump.writer(), {QStringLiteral("127.0.0.1"), topology.socksPort()}, true))
            tunnel = bridge;
    });
    if (!tunnel) {
        std::fprintf(stderr, "tun2socks_bench: the bridge did not connect\n");
        return 1;
    }
    pump.start(tunnel);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pump.stop();
    tunnel->stop();
    QFile::remove(gUploadFile);
    return printTun2socksSummary() ? 0 : 1;
}
