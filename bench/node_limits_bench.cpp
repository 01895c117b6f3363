// What a node may hold, measured side by side in one run: the densest node the limits accept
// (one long array), read, cleaned and rewritten as the tunnel does before the core starts, and
// imported as the client does; a 16 MiB node read until its refusal; a plain node as the floor.
#include "bench_summary.h"

#include "final_config_rewrite.h"
#include "node_json_reader.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <string>

namespace {

const char *const kNodeProxy = R"("outbounds":[{"tag":"proxy","protocol":"trojan","settings":{"servers":[)"
                               R"({"address":"203.0.113.5","port":443,"password":"p"}]}}])";

// A node with one array of `values` numbers beside its proxy.
std::string denseNode(std::size_t values) {
    std::string text = std::string("{") + kNodeProxy + R"(,"routing":{"rules":[{"type":"field","port":[)";
    text.reserve(text.size() + values * 2 + 16);
    for (std::size_t i = 0; i < values; ++i)
        text += i ? ",0" : "0";
    return text + "]}]}}";
}

enum class NodeKind { plain, densestAccepted, refused16MiB };

const std::string &nodeText(NodeKind kind) {
    // Values left for the array under the limit: the node's own few dozen come on top.
    static const std::string plain = denseNode(10);
    static const std::string densest = denseNode(NodeJsonReader::nodeLimits.values - 64);
    static const std::string refused = denseNode(8u << 20);
    return kind == NodeKind::plain ? plain : kind == NodeKind::densestAccepted ? densest : refused;
}

double heapMb() { return double(mallinfo2().uordblks) / (1 << 20); }

void BM_NodeLimits(benchmark::State &state, NodeKind kind, const char *key) {
    const std::string &text = nodeText(kind);
    double ms = 0;
    double mb = 0;
    bool accepted = false;
    for (auto _ : state) {
        const double heapBefore = heapMb();
        const auto start = std::chrono::steady_clock::now();
        const auto parsed = NodeJsonReader::parse(text);
        accepted = parsed.has_value();
        if (accepted) {
            // The tunnel's steps, every tree alive at once as while it runs them.
            const auto cleaned = FinalConfigRewrite::removingNullValues(*parsed);
            const auto patched = FinalConfigRewrite::patchConfig(cleaned, 1080, {QStringLiteral("1.1.1.1")}, std::nullopt);
            const std::string dumped = patched.dump();
            mb = std::max(mb, heapMb() - heapBefore);
            benchmark::DoNotOptimize(dumped.data());
        }
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    ms /= double(std::max<benchmark::IterationCount>(1, state.iterations()));
    benchSummary()[std::string("node_ms/") + key] = ms;
    benchSummary()[std::string("node_mb/") + key] = mb;
    benchSummary()[std::string("node_accepted/") + key] = accepted ? 1 : 0;
}

// The client's import of the densest accepted node as a subscription body.
void BM_NodeImport(benchmark::State &state) {
    const QString body = QString::fromStdString(nodeText(NodeKind::densestAccepted));
    double ms = 0;
    qsizetype nodes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        nodes = VpnSubscriptionParser::parseProfiles(body).size();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    ms /= double(std::max<benchmark::IterationCount>(1, state.iterations()));
    benchSummary()["node_ms/import"] = ms;
    benchSummary()["node_accepted/import"] = double(nodes);
}

} // namespace

BENCHMARK_CAPTURE(BM_NodeLimits, plain, NodeKind::plain, "plain")->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(BM_NodeLimits, densest, NodeKind::densestAccepted, "densest")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_NodeLimits, refused, NodeKind::refused16MiB, "refused")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NodeImport)->Unit(benchmark::kMillisecond)->Iterations(3);
