#include "test_support.h"

#include <QtCore/QDir>
#include <QtCore/QMutex>

namespace {

QMutex captureMutex;
QStringList *captured = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    {
        QMutexLocker lock(&captureMutex);
        if (captured)
            captured->append(QString::fromLatin1(ctx.category ? ctx.category : "default") + QStringLiteral(": ") + msg);
    }
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, ctx, msg);
}

const char *xdgNames[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};

} // namespace

bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return pred();
}

LogCapture::LogCapture() {
    QMutexLocker lock(&captureMutex);
    captured = new QStringList;
    previousHandler = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture() {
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

TempXdg::TempXdg() {
    const QString sub[3] = {QStringLiteral("/data"), QStringLiteral("/config"), QStringLiteral("/cache")};
    for (int i = 0; i < 3; ++i) {
        mOld[i] = qgetenv(xdgNames[i]);
        QDir().mkpath(mDir.path() + sub[i]);
        qputenv(xdgNames[i], (mDir.path() + sub[i]).toUtf8());
    }
}

TempXdg::~TempXdg() {
    for (int i = 0; i < 3; ++i)
        qputenv(xdgNames[i], mOld[i]);
}
