/*
 * Finds the tunvale and core executables, runs a core once to read its version line, and judges
 * from /proc and from file attributes whether CAP_NET_ADMIN reaches each program. The lookups only
 * yield a path, which may name nothing that exists; isRunnable is the separate test before a
 * start. The coroutines work on a QProcess the caller owns, start first and exit wait second, so
 * it must outlive the await. The capability checks share one decoder for the raw attribute, and a
 * malformed attribute counts as no grant.
 */
#include "vpn_engine/vpn_engine_programs.h"

#include "vpn_engine/vpn_native_log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include "vpn_engine/engine_signal_wait.h"
#include "core_places.h"

#include <sys/xattr.h>
#include <cerrno>
#include <unistd.h>

#include <memory>

namespace VpnEnginePrograms {

namespace {

// A bit number, not a mask: in a capability word it stands for 0x1000.
constexpr int kCapNetAdmin = 12;
// struct vfs_cap_data (linux/capability.h): a little-endian magic word, then the permitted and
// inheritable words of each 32-bit half.
constexpr quint32 kVfsCapRevisionMask = 0xFF000000;
constexpr quint32 kVfsCapRevision1 = 0x01000000;
constexpr quint32 kVfsCapRevision2 = 0x02000000;
constexpr quint32 kVfsCapRevision3 = 0x03000000;
// One permitted and inheritable pair after the magic word: 4 + 8 = 12 bytes. Revision 2 has two
// pairs, 4 + 16 = 20, and revision 3 adds a 4-byte root user id, 24.
constexpr qsizetype kVfsCapSize1 = 12;
constexpr qsizetype kVfsCapSize2 = 20;
constexpr qsizetype kVfsCapSize3 = 24;
// A version line longer than this is cut: it only tells the user which core answered.
constexpr qsizetype kMaxVersionLine = 200;

// The caller must know that four bytes follow offset. Joining single bytes needs no alignment and
// gives the same value on any host: 01 00 00 02 reads as 0x02000001.
quint32 capabilityWord(const QByteArray &bytes, qsizetype offset) {
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + offset);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

QString coreProgramOnPath(const QString &name) { return QStandardPaths::findExecutable(name); }

bool processHoldsNetAdmin() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = status.readAll();
    for (const QByteArray &line : text.split('\n')) {
        // Effective: root, or a program started with the capability. Ambient: handed to every
        // child, tunvale included.
        static constexpr const char *fields[] = {"CapEff:", "CapAmb:"};
        for (const char *field : fields) {
            // The value follows its label after a tab. Untrimmed, the tab and 16 digits would make
            // 17 characters, and the mask check would refuse them.
            if (line.startsWith(field) && capabilityMaskHasNetAdmin(line.mid(qsizetype(qstrlen(field))).trimmed()))
                return true;
        }
    }
    return false;
}

} // namespace

QString tunvalePath(const QString &programFolder) {
    // An override is returned as it stands, without a look at the disk.
    const QString configured = qEnvironmentVariable(tunvaleEnvironment);
    if (!configured.isEmpty())
        return configured;
    const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    const QString beside = folder + QStringLiteral("/tunvale");
    if (QFileInfo::exists(beside))
        return beside;
    // cleanPath folds ".." in the text alone and does not resolve symbolic links.
    const QString installed = QDir::cleanPath(folder + QLatin1Char('/') + QStringLiteral(PELORA_TUNVALE_FROM_PROGRAM));
    return QFileInfo::exists(installed) ? installed : beside;
}

QString corePath(uid_t uid) {
    // tunvale runs the core of its setting file or of a fixed place unless root names one.
    if (uid != 0) {
        QFile setting(QStringLiteral("/etc/thepelora/tunvale.conf"));
        if (setting.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : setting.read(64 * 1024).split('\n')) {
                const QByteArray text = line.trimmed();
                // The value is all that follows the first "=", so a path may contain another one.
                // An empty value still ends the search here, and the fixed places are not tried.
                if (text.startsWith("core") && text.contains('='))
                    return QString::fromUtf8(text.mid(text.indexOf('=') + 1).trimmed());
            }
        }
        for (const char *place : kCoreFixedPlaces) {
            if (QFileInfo::exists(QLatin1String(place)))
                return QLatin1String(place);
        }
        return {};
    }
    const QString configured = qEnvironmentVariable(coreEnvironment);
    if (!configured.isEmpty()) {
        // A value with a slash is not checked here. A bare name that PATH does not have gives an
        // empty result, with no fallback to xray or v2ray.
        if (configured.contains(QLatin1Char('/')))
            return configured;
        return coreProgramOnPath(configured);
    }
    const QString xray = coreProgramOnPath(QStringLiteral("xray"));
    if (!xray.isEmpty())
        return xray;
    return coreProgramOnPath(QStringLiteral("v2ray"));
}

bool isRunnable(const QString &path) {
    if (path.isEmpty())
        return false;
    // QFileInfo follows symbolic links, so a link to an executable file passes. isFile keeps out
    // directories, whose execute bit means something else.
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isExecutable();
}

QCoro::Task<bool> startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                               std::chrono::milliseconds timeout) {
    // Not QCoro's start: it waits out its whole time-out when the program cannot be started.
    process.start(program, arguments, QIODevice::ReadOnly);
    // A start that failed at once has already left Starting, so there is no signal left to wait
    // for and the state below gives the answer.
    while (process.state() == QProcess::Starting) {
        const bool changed = co_await EngineSignalWait::wait(&process, &QProcess::stateChanged, timeout);
        if (!changed) {
            process.kill();
            co_return false;
        }
    }
    co_return process.state() == QProcess::Running;
}

QCoro::Task<bool> waitForExit(QProcess &process, std::chrono::milliseconds timeout) {
    // A process that has already ended will not emit finished again; waiting for it would use up
    // the whole time-out.
    if (process.state() == QProcess::NotRunning)
        co_return true;
    const bool finished = co_await EngineSignalWait::wait(&process, &QProcess::finished, timeout);
    // The state is read once more because the process may have ended without this wait seeing the
    // signal.
    co_return finished || process.state() == QProcess::NotRunning;
}

// core is taken by value because the coroutine suspends, and a reference to a caller's temporary
// could dangle by the time it resumes.
QCoro::Task<std::optional<QString>> queryCoreVersion(QString core, std::chrono::milliseconds timeout) {
    if (!isRunnable(core))
        co_return std::nullopt;
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // "-version" is v2ray 4's flag and Xray's v4-compatible spelling of its version command.
    const QStringList arguments{QString::fromLatin1("-version")};
    const bool started = co_await startProgram(*process, core, arguments, timeout);
    if (!started) {
        qCWarning(lcVpnNative).noquote() << "the core did not start:" << core << process->errorString();
        co_return std::nullopt;
    }
    // The start and the exit each get the full time-out, so a slow core can take about twice that.
    const bool exited = co_await waitForExit(*process, timeout);
    if (!exited) {
        qCWarning(lcVpnNative).noquote() << "the core did not tell its version in time:" << core;
        process->kill();
        // kill() does not wait for the end. Without this wait the QProcess destructor would block
        // the thread until the child is gone.
        co_await waitForExit(*process, std::chrono::seconds(1));
        co_return std::nullopt;
    }
    // Only the output counts: a core that prints its version and then fails still told it.
    const QString output = QString::fromUtf8(process->readAllStandardOutput());
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            co_return trimmed.left(kMaxVersionLine);
    }
    co_return std::nullopt;
}

bool capabilityMaskHasNetAdmin(QByteArrayView hexMask) {
    // Sixteen hexadecimal digits are 64 bits, all that the quint64 below can hold.
    if (hexMask.isEmpty() || hexMask.size() > 16)
        return false;
    bool ok = false;
    const quint64 mask = hexMask.toByteArray().toULongLong(&ok, 16);
    // The shift binds tighter than the "&", so this tests bit 12 alone: 0x3000 gives 3 & 1 = 1,
    // while 0x2000 gives 2 & 1 = 0.
    return ok && (mask >> kCapNetAdmin & 1u);
}

bool fileCapabilityGrantsNetAdmin(const QByteArray &attribute) {
    if (attribute.size() < 4)
        return false;
    // The low bits of the magic word carry flags, so they are masked off before the comparison:
    // 0x02000001 becomes 0x02000000.
    const quint32 revision = capabilityWord(attribute, 0) & kVfsCapRevisionMask;
    qsizetype expected = 0;
    switch (revision) {
    case kVfsCapRevision1: expected = kVfsCapSize1; break;
    case kVfsCapRevision2: expected = kVfsCapSize2; break;
    case kVfsCapRevision3: expected = kVfsCapSize3; break;
    default: return false;
    }
    // The exact length also guarantees that bytes 4 to 7 exist for the read below.
    if (attribute.size() != expected)
        return false;
    // Bit 12 lies in the low 32-bit half, whose permitted word comes right after the magic word;
    // the high half need not be read.
    const quint32 permittedLow = capabilityWord(attribute, 4);
    return permittedLow >> kCapNetAdmin & 1u;
}

namespace {

// The file's raw "security.capability" attribute; none when it has none (or cannot be read).
std::optional<QByteArray> fileCapabilityAttribute(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    QByteArray attribute(kVfsCapSize3, '\0');
    const ssize_t size = ::getxattr(name.constData(), "security.capability", attribute.data(), size_t(attribute.size()));
    if (size < 0 && errno == ERANGE)
        return QByteArray(); // larger than any revision: malformed, and still an attribute
    if (size <= 0)
        return std::nullopt;
    // The decoder compares exact lengths: a 20-byte revision 2 attribute left in the 24-byte
    // buffer would be refused.
    attribute.truncate(qsizetype(size));
    return attribute;
}

} // namespace

bool fileCapabilityKeepsNetAdmin(const std::optional<QByteArray> &attribute) {
    // Without file capabilities exec leaves the ambient set in place. An empty but present
    // attribute is a different case and is refused below as too short.
    if (!attribute)
        return true;
    // Only a grant of its own that is also effective at exec keeps the right.
    constexpr quint32 kVfsCapFlagsEffective = 0x000001;
    // The order matters: the first test proves the attribute long enough for the second to read
    // its magic word.
    return fileCapabilityGrantsNetAdmin(*attribute) && (capabilityWord(*attribute, 0) & kVfsCapFlagsEffective);
}

bool coreFileKeepsNetAdmin(const QString &core) { return fileCapabilityKeepsNetAdmin(fileCapabilityAttribute(core)); }

bool coreKeepsNetAdmin(const QString &core) { return ::getuid() == 0 || coreFileKeepsNetAdmin(core); }

bool tunvaleMayAdministerNetwork(const QString &tunvale) {
    if (processHoldsNetAdmin())
        return true;
    const QByteArray path = QFile::encodeName(tunvale);
    QByteArray attribute(kVfsCapSize3, '\0');
    const ssize_t size = ::getxattr(path.constData(), "security.capability", attribute.data(), size_t(attribute.size()));
    // No attribute means no here, the reverse of the core's check: tunvale would have to gain the
    // right from its file, while the core only has to avoid losing it.
    if (size <= 0)
        return false;
    attribute.truncate(qsizetype(size));
    return fileCapabilityGrantsNetAdmin(attribute);
}

} // namespace VpnEnginePrograms
