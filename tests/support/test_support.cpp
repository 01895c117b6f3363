/*
 * Lets tests wait on Qt's event loop and change process-wide state for the length of a scope. The
 * wait helpers drive the application's own loop, so timers and posted events run inside the call.
 * The scope objects save the old state in the constructor and put it back in the destructor, so
 * nested ones must end in reverse order. Log capture shares one mutex, one buffer and one previous
 * handler among all threads that log.
 */
#include "test_support.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QTimer>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QMutex captureMutex;
QStringList *captured = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    {
        // This inner scope releases the mutex before the message is forwarded, so a slow previous
        // handler does not hold up other threads that log.
        QMutexLocker lock(&captureMutex);
        if (captured)
            captured->append(QString::fromLatin1(ctx.category ? ctx.category : "default") + QStringLiteral(": ") + msg);
    }
    // Debug messages are recorded but not passed on; warnings and the rest still reach the earlier
    // handler.
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, ctx, msg);
}

const char *xdgNames[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};

} // namespace

void waitForEvents(std::chrono::milliseconds wake) {
    // The timer only wakes the blocking wait; it is gone with this frame.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    wakeUp.start(wake);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // What those events posted runs as well (a reply's follow-up layout), as it did within the
    // polling form's time slice.
    runPendingEvents();
}

bool runPendingEvents(int rounds) {
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // A round that handles no event proves the queue is drained, so 20 rounds allow at most 19
    // busy ones before true. Having no dispatcher counts as drained.
    for (int i = 0; i < rounds; ++i)
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            return true;
    return false;
}

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
    // Polls (see runTask).
    QDeadlineTimer deadline(timeout);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // Asks once more, so a condition that came true in the last 10 ms slice still counts although
    // the deadline has passed.
    return pred();
}

LogCapture::LogCapture() {
    // Held across the install: a message from another thread waits in captureHandler until
    // previousHandler is set.
    QMutexLocker lock(&captureMutex);
    captured = new QStringList;
    previousHandler = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture() {
    // The handler goes back before the buffer is freed; a call already inside captureHandler then
    // finds either the live list or null under the mutex.
    qInstallMessageHandler(previousHandler);
    QMutexLocker lock(&captureMutex);
    delete captured;
    captured = nullptr;
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&captureMutex);
    return captured ? *captured : QStringList{};
}

bool LogCapture::contains(const QString &fragment) const {
    const QStringList all = lines();
    for (const QString &l : all)
        if (l.contains(fragment))
            return true;
    return false;
}

void LogCapture::clear() {
    QMutexLocker lock(&captureMutex);
    if (captured)
        captured->clear();
}

TempXdg::TempXdg(const QString &parent)
    : mDir(parent.isEmpty() ? std::make_unique<QTemporaryDir>()
                            : std::make_unique<QTemporaryDir>(parent + QStringLiteral("/xdg-XXXXXX"))) {
    const QString sub[3] = {QStringLiteral("/data"), QStringLiteral("/config"), QStringLiteral("/cache")};
    for (int i = 0; i < 3; ++i) {
        // Read before the overwrite below. The index ties the name, the saved value and the
        // subfolder together, so the three arrays must keep the same order.
        mOld[i] = qgetenv(xdgNames[i]);
        QDir().mkpath(mDir->path() + sub[i]);
        qputenv(xdgNames[i], (mDir->path() + sub[i]).toUtf8());
    }
}

TempXdg::~TempXdg() {
    for (int i = 0; i < 3; ++i)
        qputenv(xdgNames[i], mOld[i]);
}

ScopedUmask::ScopedUmask(unsigned mask) : mOld(::umask(mode_t(mask))) {}

ScopedUmask::~ScopedUmask() { ::umask(mode_t(mOld)); }

FileModesBindRoot::FileModesBindRoot() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    mSaved[0] = data[0].effective;
    mSaved[1] = data[1].effective;
    // Both bits lie in the first 32-bit word. The permitted set stays as it was, which is what
    // lets the destructor raise them again.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    mChanged = ::syscall(SYS_capset, &header, data) == 0;
}

FileModesBindRoot::~FileModesBindRoot() {
    if (!mChanged)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].effective = mSaved[0];
    data[1].effective = mSaved[1];
    ::syscall(SYS_capset, &header, data);
}

int fileMode(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and keeps setuid, setgid and sticky: 0100644 gives 0644.
    return int(st.st_mode & 07777);
}

bool privilegedTestsRequired() { return qEnvironmentVariable("PELORA_REQUIRE_PRIVILEGED_TESTS") == QLatin1String("1"); }
