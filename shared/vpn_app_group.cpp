/*
 * Keeps the files that several processes exchange in one folder of the user: a log that grows line
 * by line and a small JSON record of the traffic. Each operation asks containerFilePath for its
 * path anew, and an empty path ends it without effect or with an empty or false result. Appending
 * and clearing the log exclude each other by an exclusive flock on the log file itself, which is
 * why an appender must check that the file it locked still bears the name. Reading takes no lock.
 */
#include "vpn_app_group.h"

#include "private_files.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VpnAppGroup {

namespace {

// An empty XDG_DATA_HOME counts as unset, so the path never starts at the file system's root by
// accident.
QString dataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// The call must report failure as POSIX calls do, with a negative result and errno set. A failure
// other than EINTR goes back to the caller at once.
int retryOnInterrupt(const std::function<int()> &call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Whether the whole content of fd is UTF-8. The log holds one start's lines, so reading it whole
// is cheap.
bool appGroupFileIsUtf8(int fd, off_t size) {
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    off_t offset = 0;
    // pread may give fewer bytes than asked for, so the loop goes on from offset. A read error or
    // an early end of the file gives false, just as bad bytes do.
    while (offset < size) {
        const ssize_t n = ::pread(fd, bytes.data() + offset, size_t(size - offset), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += n;
    }
    return bytes.isValidUtf8();
}

// write may take only a part: when 60 of 100 bytes are taken, the next round offers the other 40.
// After false, some bytes may already be in the file, and the caller has to cut them off.
bool writeWhole(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// One line appended under an exclusive flock of the log, which every writer (thread or process)
// takes on its own open file description. A log deleted or replaced while we waited for the lock
// is opened again, so the line lands in the file a reader will see.
void appendTunnelLogLine(const QString &path, const QByteArray &line) {
    const QByteArray name = QFile::encodeName(path);
    // Each round opens the name again, and the bound keeps a log that is replaced over and over
    // from holding its writer forever. After 16 such rounds the line is dropped.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Read access is for the UTF-8 check below, and O_APPEND puts each write at the file's
        // current end.
        const int fd = retryOnInterrupt([&] { return ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600); });
        if (fd < 0)
            return;
        if (retryOnInterrupt([&] { return ::flock(fd, LOCK_EX); }) != 0) {
            ::close(fd);
            return;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0) {
            ::close(fd);
            return;
        }
        // The same inode on the same device means that the name still leads to the locked file. A
        // name that is gone counts as a mismatch too, and the next round creates the file.
        if (::stat(name.constData(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
            ::close(fd);
            continue;
        }
        // The length to cut back to when the write fails. If 30 bytes of a line reach a log of
        // 200, the file goes from 230 back to 200. Other appenders wait for the lock meanwhile, so
        // nothing of theirs is cut.
        off_t end = held.st_size;
        if (end > 0 && !appGroupFileIsUtf8(fd, end) && ::ftruncate(fd, 0) == 0)
            end = 0;
        // A line the disk takes only in part goes again: a nearly full disk leaves no torn line
        // for the next one to run into.
        if (!writeWhole(fd, line))
            (void)::ftruncate(fd, end);
        ::close(fd); // releases the lock
        return;
    }
}

void removeContainerFile(const char *name) {
    const QString path = containerFilePath(name);
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

QString containerPath() {
    const QString path = dataHome() + QStringLiteral("/ThePelora/") + QLatin1String(groupIdentifier);
    return PrivateFiles::ensureFolder(path) ? path : QString();
}

QString containerFilePath(const char *name) {
    const QString container = containerPath();
    return container.isEmpty() ? QString() : container + QLatin1Char('/') + QLatin1String(name);
}

namespace TunnelLog {

QString timestamp(qint64 msecsSinceEpoch) {
    // The quoted T and Z are literal text, and the Z is true only because the moment is converted
    // as UTC. Milliseconds are cut, not rounded: 1999 gives 1970-01-01T00:00:01Z.
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

void append(const QString &message) {
    const QString path = containerFilePath(tunnelLogFileName);
    if (path.isEmpty())
        return;
    const QByteArray line = '[' + timestamp(QDateTime::currentMSecsSinceEpoch()).toUtf8() + "] "
                            + message.toUtf8() + '\n';
    appendTunnelLogLine(path, line);
    qInfo().noquote() << QStringLiteral("[Tunvale] ") + message;
}

void clear() {
    const QString path = containerFilePath(tunnelLogFileName);
    if (path.isEmpty())
        return;
    // Under the log's lock, so an append in flight finishes in the old file or starts a new one.
    const QByteArray name = QFile::encodeName(path);
    // Without O_CREAT, clearing a missing log does not make an empty one; flock needs no write
    // access.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // An appender waiting for this lock gets it once the name is gone, sees the mismatch and
    // starts a new file.
    if (retryOnInterrupt([&] { return ::flock(fd, LOCK_EX); }) == 0)
        ::unlink(name.constData());
    ::close(fd);
}

std::optional<QString> read() {
    const QString path = containerFilePath(tunnelLogFileName);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace TunnelLog

QByteArray TrafficStats::encode() const {
    // ordered_json keeps the order of insertion, where plain json would sort the keys by name.
    nlohmann::ordered_json json;
    json["connectedAt"] = connectedAt;
    json["uploadTotal"] = uploadTotal;
    json["downloadTotal"] = downloadTotal;
    json["uploadSpeed"] = uploadSpeed;
    json["downloadSpeed"] = downloadSpeed;
    return QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<TrafficStats> TrafficStats::decode(const QByteArray &bytes, QString *error) {
    const auto fail = [error](const QString &why) -> std::optional<TrafficStats> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // With exceptions turned off, malformed input comes back as a discarded value instead of a
    // throw.
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        return fail(QStringLiteral("not JSON"));
    if (!json.is_object())
        return fail(QStringLiteral("not a JSON object"));
    TrafficStats stats;
    const auto connected = json.find("connectedAt");
    if (connected == json.end())
        return fail(QStringLiteral("key \"connectedAt\" missing"));
    if (!connected->is_number())
        return fail(QStringLiteral("\"connectedAt\" is not a number"));
    stats.connectedAt = connected->get<double>();
    const std::pair<const char *, quint64 *> counters[] = {{"uploadTotal", &stats.uploadTotal},
                                                           {"downloadTotal", &stats.downloadTotal},
                                                           {"uploadSpeed", &stats.uploadSpeed},
                                                           {"downloadSpeed", &stats.downloadSpeed}};
    for (const auto &[key, field] : counters) {
        const auto value = json.find(key);
        if (value == json.end())
            return fail(QStringLiteral("key \"%1\" missing").arg(QLatin1String(key)));
        // The parser stores a whole number without a minus sign as unsigned, so 5 passes, while
        // -5, 5.0 and a number too big for 64 bits are refused.
        if (!value->is_number_unsigned())
            return fail(QStringLiteral("\"%1\" is not an unsigned integer").arg(QLatin1String(key)));
        *field = value->get<quint64>();
    }
    return stats;
}

bool writeTrafficStats(const TrafficStats &stats) {
    const QString path = containerFilePath(trafficStatsFileName);
    return !path.isEmpty() && PrivateFiles::writeFile(path, stats.encode());
}

std::optional<TrafficStats> readTrafficStats() {
    const QString path = containerFilePath(trafficStatsFileName);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return TrafficStats::decode(file.readAll());
}

void clearTrafficStats() { removeContainerFile(trafficStatsFileName); }

} // namespace VpnAppGroup
