#include "tunnel_core.h"

#include "packet_words.h"
#include "tcp_relay.h"
#include "udp_relay.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bitset>
#include <cstring>

extern "C" {
#include "lwip/ip.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
}

namespace Tun2socks::detail {

namespace {

// Each tunnel's lwIP side lives in addresses nothing else sees: a /24 of 198.18.0.0/15 and a
// /64 of a unique-local prefix, chosen by the tunnel's slot. lwIP listens on .1 (::1); the
// private client endpoints take the other hosts and every port from 1024 up.
constexpr int kTunnelSlots = 512;
constexpr uint16_t kLwipListenPort = 1;
constexpr uint32_t kPrivateHosts = 253;
constexpr uint32_t kPrivatePorts = 64512;
constexpr uint16_t kFirstPrivatePort = 1024;
constexpr uint8_t kUniqueLocalPrefix[6] = {0xfd, 0x74, 0x32, 0x73, 0x6f, 0x63};
constexpr int kFlowLogLinesPerSecond = 20;
// IPv6 and TCP headers with every option lwIP may add.
constexpr size_t kMaxOutputHeader = 40 + 60;

std::bitset<kTunnelSlots> gUsedTunnelSlots; // engine thread
std::atomic<uint64_t> gNextTunnelId{1};

IpAddress slotAddress(uint8_t family, int slot, uint32_t host) {
    if (family == 4)
        return IpAddress::v4((198u << 24 | 18u << 16) + uint32_t(slot) * 256 + host);
    uint8_t bytes[16] = {};
    std::memcpy(bytes, kUniqueLocalPrefix, sizeof kUniqueLocalPrefix);
    bytes[6] = uint8_t(slot >> 8);
    bytes[7] = uint8_t(slot);
    bytes[14] = uint8_t(host >> 8);
    bytes[15] = uint8_t(host);
    return IpAddress::v6(bytes);
}

ip_addr_t toLwipAddress(const IpAddress &address) {
    ip_addr_t result;
    std::memset(&result, 0, sizeof result);
    if (address.family == 4) {
        IP_SET_TYPE_VAL(result, IPADDR_TYPE_V4);
        std::memcpy(&ip_2_ip4(&result)->addr, address.bytes.data(), 4);
    } else {
        IP_SET_TYPE_VAL(result, IPADDR_TYPE_V6);
        std::memcpy(ip_2_ip6(&result)->addr, address.bytes.data(), 16);
        ip6_addr_clear_zone(ip_2_ip6(&result));
    }
    return result;
}

IpEndpoint fromLwip(const ip_addr_t &address, u16_t port) {
    IpEndpoint endpoint;
    if (IP_IS_V4_VAL(address))
        endpoint.address = IpAddress::v4(lwip_ntohl(ip_2_ip4(&address)->addr));
    else
        endpoint.address = IpAddress::v6(reinterpret_cast<const uint8_t *>(ip_2_ip6(&address)->addr));
    endpoint.port = port;
    return endpoint;
}

err_t tunnelNetifOutput4(struct netif *netif, struct pbuf *p, const ip4_addr_t *) {
    return static_cast<TunnelCore *>(netif->state)->output(p);
}

err_t tunnelNetifOutput6(struct netif *netif, struct pbuf *p, const ip6_addr_t *) {
    return static_cast<TunnelCore *>(netif->state)->output(p);
}

err_t tunnelNetifInit(struct netif *netif) {
    auto *core = static_cast<TunnelCore *>(netif->state);
    netif->name[0] = 't';
    netif->name[1] = 's';
    netif->output = tunnelNetifOutput4;
    netif->output_ip6 = tunnelNetifOutput6;
    // lwIP must not fragment the large segments it sends where the writer takes runs; what it
    // announces as its own segment size stays TCP_MSS either way.
    netif->mtu = core->takesLargeSegments() ? u16_t(65535) : u16_t(std::clamp(core->options().mtu, 1280, 65535));
    netif->flags = 0; // point to point: no ARP, no neighbour discovery, no multicast
    return ERR_OK;
}

err_t tunnelAccept(void *arg, tcp_pcb *pcb, err_t err) {
    if (!pcb || err != ERR_OK || !arg)
        return ERR_VAL;
    return static_cast<TunnelCore *>(arg)->accept(pcb);
}

// A packet from the system lent to lwIP as a pbuf of its own.
struct HeldPacket : pbuf_custom {
    QByteArray bytes;
};

void freeHeldPacket(pbuf *p) {
    delete static_cast<HeldPacket *>(reinterpret_cast<pbuf_custom *>(p));
}

size_t mixHash(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Pure ACKs of a connection that a later one in the same step says all of: it acknowledges
// beyond them, or as far with another window (lwIP acknowledges every second segment of a batch
// and then reopens the window once the batch went on to the core). Each would cost a write to
// the device and a pass through the system's stack. Duplicate ACKs (same acknowledgement, same
// window as the one before) stay, and so does the ACK they repeat: fast retransmit counts them.
void dropSupersededAcks(std::vector<TcpSegmentRun> &outbox) {
    if (outbox.size() < 2)
        return;
    struct PureAck {
        size_t index;
        TcpFlowKey flow;
        uint32_t acknowledgement;
        uint16_t window;
        bool repeated = false; // the same as the flow's ACK before it in this step
        bool repeatedAfter = false;
    };
    std::vector<PureAck> acks;
    for (size_t i = 0; i < outbox.size(); ++i) {
        const TcpSegmentRun &run = outbox[i];
        if (run.segmentSize > 0)
            continue;
        const auto info = parseIpPacket(run.packet);
        if (!info || info->protocol != IpProtocol::Tcp || info->payloadLength() != 0 || info->tcpFlags != TcpFlags::Ack)
            continue;
        const auto *tcp = reinterpret_cast<const uint8_t *>(run.packet.constData()) + info->transportOffset;
        PureAck ack{i, TcpFlowKey{info->source, info->destination}, info->acknowledgement,
                    PacketWords::readBe16(tcp + 14)};
        for (auto before = acks.rbegin(); before != acks.rend(); ++before) {
            if (before->flow == ack.flow) {
                ack.repeated = before->acknowledgement == ack.acknowledgement && before->window == ack.window;
                before->repeatedAfter = ack.repeated;
                break;
            }
        }
        acks.push_back(ack);
    }
    if (acks.size() < 2)
        return;
    std::vector<bool> drop(outbox.size(), false);
    bool any = false;
    std::vector<const PureAck *> latest; // per flow, the last one kept
    for (auto it = acks.rbegin(); it != acks.rend(); ++it) {
        const auto last = std::find_if(latest.begin(), latest.end(), [&](const PureAck *l) { return l->flow == it->flow; });
        if (last == latest.end()) {
            latest.push_back(&*it);
            continue;
        }
        const int32_t ahead = int32_t((*last)->acknowledgement - it->acknowledgement);
        const bool windowUpdate = ahead == 0 && (*last)->window != it->window && !it->repeated && !it->repeatedAfter;
        if (ahead > 0 || windowUpdate)
            drop[it->index] = any = true;
        else
            *last = &*it;
    }
    if (!any)
        return;
    size_t kept = 0;
    for (size_t i = 0; i < outbox.size(); ++i) {
        if (!drop[i])
            outbox[kept++] = std::move(outbox[i]);
    }
    outbox.resize(kept);
}

} // namespace

size_t IpEndpointHash::operator()(const IpEndpoint &endpoint) const {
    size_t h = endpoint.address.family;
    uint64_t words[2];
    std::memcpy(words, endpoint.address.bytes.data(), 16);
    h = mixHash(h, std::hash<uint64_t>()(words[0]));
    h = mixHash(h, std::hash<uint64_t>()(words[1]));
    return mixHash(h, endpoint.port);
}

size_t TcpFlowKeyHash::operator()(const TcpFlowKey &key) const {
    const IpEndpointHash hash;
    return mixHash(hash(key.client), hash(key.destination));
}

TunnelCore::TunnelCore(std::shared_ptr<TunWriter> writer, const IpEndpoint &socksServer, bool udpEnabled,
                       const LwipOptions &options)
    : mId(gNextTunnelId++), mWriter(std::move(writer)), mSocksServer(socksServer), mUdpEnabled(udpEnabled),
      mOptions(options) {
    if (mWriter && mWriter->acceptsSegmentRuns()) {
        // lwIP leaves TCP checksums out on this tunnel's interface (see attach()).
        mCoalescer = std::make_unique<TcpSegmentCoalescer>([this](const TcpSegmentRun &run) { mOutbox.push_back(run); },
                                                           true);
    }
}

TunnelCore::~TunnelCore() = default;

bool TunnelCore::attach(QString *error) {
    for (int slot = 0; slot < kTunnelSlots; ++slot) {
        if (!gUsedTunnelSlots.test(size_t(slot))) {
            mSlot = slot;
            break;
        }
    }
    if (mSlot < 0) {
        *error = QStringLiteral("too many tunnels at once");
        return false;
    }
    gUsedTunnelSlots.set(size_t(mSlot));
    mAddress4 = slotAddress(4, mSlot, 1);
    mAddress6 = slotAddress(6, mSlot, 1);

    mNetif = std::make_unique<netif>();
    std::memset(mNetif.get(), 0, sizeof(netif));
    const ip_addr_t address4 = toLwipAddress(mAddress4);
    ip4_addr_t mask;
    IP4_ADDR(&mask, 255, 255, 255, 0);
    ip4_addr_t gateway;
    ip4_addr_set_zero(&gateway);
    if (!netif_add(mNetif.get(), ip_2_ip4(&address4), &mask, &gateway, this, tunnelNetifInit, ip_input)) {
        *error = QStringLiteral("lwIP refused the tunnel's interface");
        detach();
        return false;
    }
    mNetifAdded = true;
    const ip_addr_t address6 = toLwipAddress(mAddress6);
    netif_ip6_addr_set(mNetif.get(), 0, ip_2_ip6(&address6));
    netif_ip6_addr_set_state(mNetif.get(), 0, IP6_ADDR_PREFERRED);
    netif_set_up(mNetif.get());
    netif_set_link_up(mNetif.get());
    // What comes in was built by this machine's own stack and crossed no wire; with offloads on
    // its TCP checksum is not even filled in (the device hands over runs of segments whole).
    // Out, the device completes a run's checksum and the coalescer the rest: summing every
    // payload in lwIP as well would be a pass over all the data for nothing.
    NETIF_SET_CHECKSUM_CTRL(mNetif.get(), NETIF_CHECKSUM_ENABLE_ALL & ~NETIF_CHECKSUM_CHECK_TCP &
                                               ~(mCoalescer ? NETIF_CHECKSUM_GEN_TCP : 0));

    for (const ip_addr_t *address : {&address4, &address6}) {
        tcp_pcb *pcb = tcp_new_ip_type(IP_GET_TYPE(address));
        if (!pcb || tcp_bind(pcb, address, kLwipListenPort) != ERR_OK) {
            if (pcb)
                tcp_close(pcb);
            *error = QStringLiteral("lwIP could not listen on the tunnel's interface");
            detach();
            return false;
        }
        tcp_pcb *listener = tcp_listen(pcb);
        if (!listener) {
            tcp_close(pcb);
            *error = QStringLiteral("lwIP could not listen on the tunnel's interface");
            detach();
            return false;
        }
        tcp_arg(listener, this);
        tcp_accept(listener, tunnelAccept);
        (address == &address4 ? mListen4 : mListen6) = listener;
    }
    mLogWindowStart = engine().now();
    engine().addTunnel(this);
    return true;
}

void TunnelCore::detach() {
    mWriter.reset();
    mOutbox.clear();
    engine().removeTunnel(this);
    for (auto &[key, relay] : mTcpByFlow) {
        relay->abortQuietly();
        engine().retire(std::move(relay));
    }
    mTcpByFlow.clear();
    mTcpByPrivate.clear();
    for (auto &[key, relay] : mUdpFlows) {
        relay->closeQuietly();
        engine().retire(std::move(relay));
    }
    mUdpFlows.clear();
    for (tcp_pcb **listener : {&mListen4, &mListen6}) {
        if (*listener) {
            tcp_arg(*listener, nullptr);
            tcp_close(*listener);
            *listener = nullptr;
        }
    }
    if (mNetifAdded) {
        // Aborts what lwIP still holds on our addresses (handshakes it never handed over).
        netif_remove(mNetif.get());
        mNetifAdded = false;
    }
    // TIME-WAIT pcbs are not on the lists netif_remove walks.
    const ip_addr_t address4 = toLwipAddress(mAddress4);
    const ip_addr_t address6 = toLwipAddress(mAddress6);
    for (bool found = true; found;) {
        found = false;
        for (tcp_pcb *pcb = tcp_tw_pcbs; pcb; pcb = pcb->next) {
            if (ip_addr_cmp(&pcb->local_ip, &address4) || ip_addr_cmp(&pcb->local_ip, &address6)) {
                tcp_abort(pcb);
                found = true;
                break;
            }
        }
    }
    if (mSlot >= 0) {
        gUsedTunnelSlots.reset(size_t(mSlot));
        mSlot = -1;
    }
}

std::chrono::milliseconds TunnelCore::sweepInterval() const {
    const auto shortest = std::min({mOptions.handshakeTimeout, mOptions.tcpIdleTimeout, mOptions.tcpHalfClosedTimeout,
                                    mOptions.udpIdleTimeout, mOptions.dnsIdleTimeout});
    return std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

void TunnelCore::flushToSystem() {
    if (mCoalescer)
        mCoalescer->flush();
    if (mOutbox.empty())
        return;
    // The writer wakes its own thread when its queue was empty: what one step of the engine
    // sent goes to it back to back, so that thread is woken once for most of it, not per packet.
    std::vector<TcpSegmentRun> outbox;
    outbox.swap(mOutbox);
    dropSupersededAcks(outbox);
    const std::shared_ptr<TunWriter> writer = mWriter;
    for (const TcpSegmentRun &run : outbox) {
        // A writer that disconnects the tunnel from inside a write gets nothing more.
        if (!writer || !mWriter)
            break;
        if (run.segmentSize > 0)
            writer->writeSegmentRun(run.packet, run.segmentSize, run.segments, run.headerLength);
        else
            writer->write(&run.packet, nullptr);
    }
}

void TunnelCore::sendToSystem(const QByteArray &packet) {
    if (!mWriter)
        return;
    // After what lwIP sent before it, as the system would have seen it without merging.
    if (mCoalescer)
        mCoalescer->flush();
    mOutbox.push_back(TcpSegmentRun{packet, 0, 1, 0});
}

void TunnelCore::logFlowFailure(const QString &text) {
    const auto now = engine().now();
    if (now - mLogWindowStart >= std::chrono::seconds(1)) {
        if (mLogSuppressed > 0)
            qCInfo(lcTun2socks) << mLogSuppressed << "more flow failures not logged";
        mLogWindowStart = now;
        mLogLinesInWindow = 0;
        mLogSuppressed = 0;
    }
    if (mLogLinesInWindow++ < kFlowLogLinesPerSecond)
        qCInfo(lcTun2socks).noquote() << text;
    else
        ++mLogSuppressed;
}

void TunnelCore::input(QByteArray &packet) {
    queuedBytes -= size_t(packet.size());
    if (!mWriter)
        return;
    const auto info = parseIpPacket(packet);
    if (!info)
        return;
    if (info->protocol == IpProtocol::Tcp)
        tcpInput(*info, packet);
    else
        udpInput(*info, packet);
}

IpEndpoint TunnelCore::listenEndpoint(uint8_t family) const {
    return IpEndpoint{family == 4 ? mAddress4 : mAddress6, kLwipListenPort};
}

std::optional<IpEndpoint> TunnelCore::allocatePrivateEndpoint(uint8_t family) {
    for (int attempt = 0; attempt < 4096; ++attempt) {
        const uint32_t n = mNextPrivate++;
        const uint32_t host = 2 + (n / kPrivatePorts) % kPrivateHosts;
        const IpEndpoint candidate{slotAddress(family, mSlot, host), uint16_t(kFirstPrivatePort + n % kPrivatePorts)};
        if (!mTcpByPrivate.contains(candidate))
            return candidate;
    }
    return std::nullopt;
}

void TunnelCore::tcpInput(const IpPacketInfo &info, QByteArray &packet) {
    const TcpFlowKey key{info.source, info.destination};
    const uint8_t flags = info.tcpFlags;
    const bool opening = (flags & TcpFlags::Syn) && !(flags & (TcpFlags::Ack | TcpFlags::Rst));
    auto it = mTcpByFlow.find(key);
    TcpRelay *relay = it == mTcpByFlow.end() ? nullptr : it->second.get();
    if (relay && opening && relay->accepted()) {
        // The system opens a new connection on a 4-tuple whose last one we still wind down.
        dropTcpQuietly(relay);
        relay = nullptr;
    }
    if (!relay) {
        if (!opening) {
            if (!(flags & TcpFlags::Rst))
                sendToSystem(buildTcpReset(info));
            return;
        }
        if (int(mTcpByFlow.size()) >= mOptions.maxTcpConnections) {
            logFlowFailure(QStringLiteral("TCP to %1: refused, %2 connections already open")
                               .arg(info.destination.toString())
                               .arg(mTcpByFlow.size()));
            sendToSystem(buildTcpReset(info));
            return;
        }
        const auto privateEndpoint = allocatePrivateEndpoint(info.family);
        if (!privateEndpoint) {
            sendToSystem(buildTcpReset(info));
            return;
        }
        auto created = std::make_unique<TcpRelay>(*this, key, *privateEndpoint);
        relay = created.get();
        mTcpByPrivate[*privateEndpoint] = relay;
        mTcpByFlow[key] = std::move(created);
    }
    relay->touch();
    // A run of the system's segments arrives whole; lwIP's buffers count in 16 bits.
    if (info.length > 0xffff)
        return;
    // lwIP reads the segment where the reader put it; the buffer goes when lwIP frees the pbuf.
    auto *held = new HeldPacket;
    held->custom_free_function = freeHeldPacket;
    held->bytes = std::move(packet);
    auto *data = reinterpret_cast<uint8_t *>(held->bytes.data());
    rewriteTcpEndpoints(data, info, relay->privateEndpoint(), listenEndpoint(info.family));
    pbuf *p = pbuf_alloced_custom(PBUF_RAW, u16_t(info.length), PBUF_REF, held, data, u16_t(info.length));
    if (!p) {
        delete held;
        return;
    }
    if (mNetif->input(p, mNetif.get()) != ERR_OK)
        pbuf_free(p);
}

void TunnelCore::dropTcpQuietly(TcpRelay *relay) {
    mTcpByPrivate.erase(relay->privateEndpoint());
    auto it = mTcpByFlow.find(relay->flow());
    std::unique_ptr<TcpRelay> owned = std::move(it->second);
    mTcpByFlow.erase(it);
    // Unmapped first, so the RST lwIP sends for the old connection goes nowhere.
    owned->abortQuietly();
    engine().retire(std::move(owned));
}

void TunnelCore::finishTcp(TcpRelay *relay) {
    mTcpByPrivate.erase(relay->privateEndpoint());
    auto it = mTcpByFlow.find(relay->flow());
    if (it == mTcpByFlow.end() || it->second.get() != relay)
        return;
    engine().retire(std::move(it->second));
    mTcpByFlow.erase(it);
}

signed char TunnelCore::accept(tcp_pcb *pcb) {
    const IpEndpoint remote = fromLwip(pcb->remote_ip, pcb->remote_port);
    const auto it = mTcpByPrivate.find(remote);
    if (it == mTcpByPrivate.end() || it->second->accepted()) {
        tcp_abort(pcb);
        return ERR_ABRT;
    }
    it->second->accept(pcb);
    return ERR_OK;
}

signed char TunnelCore::output(pbuf *p) {
    if (!mWriter)
        return ERR_OK;
    // lwIP hands over each packet in one buffer (LWIP_NETIF_TX_SINGLE_PBUF); a chain is copied.
    QByteArray flat;
    const uint8_t *data = static_cast<const uint8_t *>(p->payload);
    if (p->next || p->len != p->tot_len) {
        flat = QByteArray(int(p->tot_len), Qt::Uninitialized);
        pbuf_copy_partial(p, flat.data(), p->tot_len, 0);
        data = reinterpret_cast<const uint8_t *>(flat.constData());
    }
    const auto info = parseIpPacket(data, p->tot_len);
    // Only our mapped TCP leaves lwIP; its own ICMP and neighbour discovery stay inside.
    if (!info || info->protocol != IpProtocol::Tcp || info->source != listenEndpoint(info->family))
        return ERR_OK;
    const auto it = mTcpByPrivate.find(info->destination);
    if (it == mTcpByPrivate.end())
        return ERR_OK;
    const TcpFlowKey &flow = it->second->flow();
    if (mCoalescer && size_t(info->payloadOffset) <= kMaxOutputHeader) {
        // Only the headers are rewritten in a copy; the payload goes from lwIP's buffer straight
        // into the run (lwIP keeps its segment as it was for a retransmission).
        uint8_t header[kMaxOutputHeader];
        std::memcpy(header, data, size_t(info->payloadOffset));
        rewriteTcpEndpoints(header, *info, flow.destination, flow.client);
        const char *payload = reinterpret_cast<const char *>(data) + info->payloadOffset;
        const int systemSegment = it->second->systemSegmentSize();
        if (systemSegment > 0 && info->payloadLength() > systemSegment)
            mCoalescer->addLargeSegment(reinterpret_cast<const char *>(header), info->payloadOffset, payload,
                                         info->payloadLength(), systemSegment);
        else
            mCoalescer->add(reinterpret_cast<const char *>(header), info->payloadOffset, payload, info->payloadLength());
        return ERR_OK;
    }
    QByteArray packet(reinterpret_cast<const char *>(data), info->length);
    rewriteTcpEndpoints(reinterpret_cast<uint8_t *>(packet.data()), *info, flow.destination, flow.client);
    if (mCoalescer)
        mCoalescer->add(packet);
    else
        mOutbox.push_back(TcpSegmentRun{packet, 0, 1, 0});
    return ERR_OK;
}

void TunnelCore::udpInput(const IpPacketInfo &info, const QByteArray &packet) {
    if (!mUdpEnabled)
        return;
    auto it = mUdpFlows.find(info.source);
    if (it == mUdpFlows.end()) {
        if (int(mUdpFlows.size()) >= mOptions.maxUdpFlows)
            evictOldestUdpFlow();
        auto relay = std::make_unique<UdpRelay>(*this, info.source);
        if (!relay->start()) {
            logFlowFailure(QStringLiteral("UDP for %1: no socket for the SOCKS server").arg(info.source.toString()));
            relay->closeQuietly();
            engine().retire(std::move(relay));
            return;
        }
        it = mUdpFlows.emplace(info.source, std::move(relay)).first;
    }
    it->second->send(info.destination, packet.constData() + info.payloadOffset, size_t(info.payloadLength()));
}

void TunnelCore::evictOldestUdpFlow() {
    auto oldest = mUdpFlows.end();
    for (auto it = mUdpFlows.begin(); it != mUdpFlows.end(); ++it) {
        if (oldest == mUdpFlows.end() || it->second->lastActivity() < oldest->second->lastActivity())
            oldest = it;
    }
    if (oldest == mUdpFlows.end())
        return;
    oldest->second->closeQuietly();
    engine().retire(std::move(oldest->second));
    mUdpFlows.erase(oldest);
}

void TunnelCore::finishUdp(UdpRelay *relay) {
    auto it = mUdpFlows.find(relay->client());
    if (it == mUdpFlows.end() || it->second.get() != relay)
        return;
    engine().retire(std::move(it->second));
    mUdpFlows.erase(it);
}

void TunnelCore::sweep() {
    std::vector<TcpRelay *> tcp;
    tcp.reserve(mTcpByFlow.size());
    for (const auto &[key, relay] : mTcpByFlow)
        tcp.push_back(relay.get());
    for (TcpRelay *relay : tcp)
        relay->sweep();
    std::vector<UdpRelay *> udp;
    udp.reserve(mUdpFlows.size());
    for (const auto &[key, relay] : mUdpFlows)
        udp.push_back(relay.get());
    for (UdpRelay *relay : udp)
        relay->sweep();
}

} // namespace Tun2socks::detail
