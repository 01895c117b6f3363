/*
 * Reads and writes the container files through which the engine and the tunnel exchange data.
 * Paths come from containerFile, and an empty one is handled like a missing file. Reads are capped
 * in size, and JSON passes a nesting check before it is parsed or decoded. Nothing is cached, so
 * each call opens its file again and may see a newer write than the call before.
 */
#include "vpn_engine/vpn_tunnel_files.h"

#include "json_nesting.h"
#include "private_files.h"
#include "vpn_app_group.h"
#include "vpn_engine/vpn_native_log.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

namespace VpnTunnelFiles {

namespace {

using TunnelJson = nlohmann::ordered_json;

// The whole file when it is at most maxBytes long; none when it is missing, unreadable or larger.
std::optional<QByteArray> readTunnelFileBounded(const QString &path, qint64 maxBytes) {
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > maxBytes) {
        qCWarning(lcVpnNative).noquote() << "ignored an oversized" << path << file.size() << "bytes";
        return std::nullopt;
    }
    // The read is bounded as well, because the file can grow after its size was checked.
    return file.read(maxBytes);
}

std::optional<TunnelJson> readTunnelJsonObject(const char *fileName, qint64 maxBytes) {
    const auto bytes = readTunnelFileBounded(containerFile(fileName), maxBytes);
    if (!bytes)
        return std::nullopt;
    // The view borrows the memory of bytes, which must stay alive and unchanged until the parse is
    // done.
    const std::string_view text(bytes->constData(), size_t(bytes->size()));
    if (!jsonNestingWithin(text))
        return std::nullopt;
    // The false turns exceptions off: a syntax error gives a discarded value, which the next test
    // catches.
    TunnelJson value = TunnelJson::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

std::optional<quint16> socksInboundPort(const TunnelJson &inbound) {
    if (!inbound.is_object())
        return std::nullopt;
    const auto protocol = inbound.find("protocol");
    // The type is tested before get, which throws when the value is not a string.
    if (protocol == inbound.end() || !protocol->is_string() || protocol->get<std::string>() != "socks")
        return std::nullopt;
    const auto port = inbound.find("port");
    if (port == inbound.end() || !port->is_number_integer())
        return std::nullopt;
    // Read as 64 bits so that the range is checked before narrowing: 65537 cast straight to
    // quint16 would pass as port 1.
    const qint64 value = port->get<qint64>();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

QString containerFile(const char *fileName) { return VpnAppGroup::containerFilePath(fileName); }

bool writeActiveConfig(const QByteArray &config, QString *error) {
    const QString path = containerFile(VpnAppGroup::activeConfigFileName);
    if (path.isEmpty()) {
        // The caller may pass null when it does not need the reason.
        if (error)
            *error = QStringLiteral("no app-group container");
        return false;
    }
    return PrivateFiles::writeFile(path, config, error);
}

QString readTunnelLog() {
    const QString path = containerFile(VpnAppGroup::tunnelLogFileName);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() <= kMaxLogBytes)
        return QString::fromUtf8(file.read(kMaxLogBytes));
    // The last lines tell how the start ended; a line cut at its start would only mislead.
    file.seek(file.size() - kMaxLogBytes);
    QByteArray tail = file.read(kMaxLogBytes);
    const qsizetype firstBreak = tail.indexOf('\n');
    // Dropping everything through the first break also removes a UTF-8 character the seek may have
    // split: "ne\nnext\n" leaves "next\n". Without any break the result is empty.
    tail = firstBreak < 0 ? QByteArray() : tail.mid(firstBreak + 1);
    return QString::fromUtf8(tail);
}

void clearTunnelLog() { VpnAppGroup::TunnelLog::clear(); }

void appendTunnelLog(const QString &message) { VpnAppGroup::TunnelLog::append(message); }

std::optional<VpnAppGroup::TrafficStats> readTrafficStats() {
    const auto bytes = readTunnelFileBounded(containerFile(VpnAppGroup::trafficStatsFileName), kMaxStatsBytes);
    if (!bytes || !jsonNestingWithin(std::string_view(bytes->constData(), size_t(bytes->size()))))
        return std::nullopt;
    return VpnAppGroup::TrafficStats::decode(*bytes);
}

void clearTrafficStats() { VpnAppGroup::clearTrafficStats(); }

QDateTime trafficStatsWrittenAt() {
    return QFileInfo(containerFile(VpnAppGroup::trafficStatsFileName)).fileTime(QFileDevice::FileModificationTime);
}

std::optional<quint16> finalConfigSocksPort() {
    const auto config = readTunnelJsonObject(VpnAppGroup::finalConfigFileName, kMaxFinalConfigBytes);
    if (!config)
        return std::nullopt;
    const auto inbounds = config->find("inbounds");
    if (inbounds == config->end() || !inbounds->is_array())
        return std::nullopt;
    std::optional<quint16> firstSocks;
    for (const TunnelJson &inbound : *inbounds) {
        // An inbound of another protocol or with an unusable port is passed over here, even when
        // it carries the wanted tag.
        const auto port = socksInboundPort(inbound);
        if (!port)
            continue;
        const auto tag = inbound.find("tag");
        // The tag wins wherever it stands: with an untagged SOCKS inbound on 1080 first and
        // "in_proxy" on 10808 second, the result is 10808.
        if (tag != inbound.end() && tag->is_string() && tag->get<std::string>() == "in_proxy")
            return port;
        if (!firstSocks)
            firstSocks = port;
    }
    // Still none when no inbound was a SOCKS one with a valid port.
    return firstSocks;
}

} // namespace VpnTunnelFiles
