// Parsing a subscription of 10,000 share links sent as Base64 (every node converted, normalised
// and validated), against the floor of that work: decoding the Base64 and finding the links with
// the share-link pattern, nothing more.
#include "bench_summary.h"

#include "vpn/links/vpn_share_link_uri.h"
#include "vpn/links/vpn_subscription_parser.h"

#include <benchmark/benchmark.h>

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
