#include "vpn_engine/tunvale_run.h"

#include "vpn_engine/vpn_engine_programs.h"
#include "vpn_engine/vpn_native_log.h"

#include "vpn_engine/engine_signal_wait.h"

#include <sys/prctl.h>

#include <csignal>
#include <utility>

TunvaleRun::TunvaleRun(QString program, QStringList arguments, QObject *parent)
    : QObject(parent), mProgram(std::move(program)), mArguments(std::move(arguments)) {
    // stdin stays a pipe that we never write to: tunvale stops when it closes, which is how a
    // setcap'd tunvale (whose death signal the kernel clears) learns that the application died.
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    // A tunnel outliving a crashed application would hold the routes with nobody to stop it.
    // The kernel clears this for a program with file capabilities: the pipe above covers that.
    mProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&mProcess, &QProcess::readyReadStandardOutput, this, &TunvaleRun::readOutput);
    connect(&mProcess, &QProcess::readyReadStandardError, this, &TunvaleRun::readErrors);
    connect(&mProcess, &QProcess::finished, this, &TunvaleRun::onFinished);
}

TunvaleRun::~TunvaleRun() {
    // Never left behind: the owner stops a run before letting it go, this is the last resort.
    if (mProcess.state() != QProcess::NotRunning) {
        disconnect(&mProcess, nullptr, this, nullptr);
        mProcess.kill();
        mProcess.waitForFinished(1000);
    }
}

QCoro::Task<bool> TunvaleRun::start(std::chrono::milliseconds timeout) {
    const bool started = co_await VpnEnginePrograms::startProgram(mProcess, mProgram, mArguments, timeout);
    if (started)
        co_return true;
    mStartError = mProcess.errorString();
    mEnded = true;
    co_return false;
}

void TunvaleRun::requestStop() {
    if (mStopRequested)
        return;
    mStopRequested = true;
    if (mProcess.state() != QProcess::NotRunning)
        mProcess.terminate();
}

void TunvaleRun::kill() {
    if (mProcess.state() != QProcess::NotRunning)
        mProcess.kill();
}

QCoro::Task<bool> TunvaleRun::waitForEnd(std::chrono::milliseconds timeout) {
    if (mEnded)
        co_return true;
    const bool ended = co_await EngineSignalWait::wait(this, &TunvaleRun::ended, timeout);
    co_return ended || mEnded;
}

bool TunvaleRun::waitForEndBlocking(std::chrono::milliseconds timeout) {
    if (!mEnded)
        mProcess.waitForFinished(int(timeout.count()));
    return mEnded || mProcess.state() == QProcess::NotRunning;
}

QString TunvaleRun::describeExit() const {
    if (mCrashed)
        return QStringLiteral("signal %1").arg(mExitCode);
    return QStringLiteral("exit code %1").arg(mExitCode);
}

std::optional<TunvaleRun::StateLine> TunvaleRun::parseStateLine(QStringView line) {
    const QStringView text = line.trimmed();
    static constexpr QStringView prefix = u"state: ";
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QStringView state = text.mid(prefix.size());
    if (state == u"connecting")
        return StateLine{Report::connecting, {}};
    if (state == u"connected")
        return StateLine{Report::connected, {}};
    if (state == u"disconnected")
        return StateLine{Report::disconnected, {}};
    static constexpr QStringView failed = u"failed:";
    if (state.startsWith(failed))
        return StateLine{Report::failed, TunnelFailure::fromText(state.mid(failed.size()))};
    return std::nullopt;
}

QStringList TunvaleRun::takeLines(QByteArray &buffer, const QByteArray &incoming) {
    buffer += incoming;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        lines << QString::fromUtf8(buffer.constData() + start, end - start);
        start = end + 1;
    }
    buffer.remove(0, start);
    if (buffer.size() > kMaxLineBytes) {
        qCWarning(lcVpnNative) << "tunvale printed" << buffer.size() << "bytes without a line break; dropped";
        buffer.clear();
    }
    return lines;
}

void TunvaleRun::readOutput() {
    for (const QString &line : takeLines(mOutput, mProcess.readAllStandardOutput()))
        handleOutputLine(line);
}

void TunvaleRun::handleOutputLine(const QString &line) {
    const auto state = parseStateLine(line);
    if (!state) {
        if (!line.trimmed().isEmpty())
            qCDebug(lcVpnNative).noquote() << "tunvale:" << line.left(500);
        return;
    }
    if (state->report == Report::failed)
        mFailure = state->failure;
    else if (state->report == Report::disconnected)
        mReportedDisconnect = true;
    Q_EMIT reported(state->report, state->failure.message);
}

void TunvaleRun::readErrors() {
    for (const QString &line : takeLines(mErrors, mProcess.readAllStandardError())) {
        if (!line.trimmed().isEmpty())
            qCDebug(lcVpnNative).noquote() << "tunvale stderr:" << line.left(500);
    }
}

void TunvaleRun::onFinished(int exitCode, QProcess::ExitStatus status) {
    // A state line written just before the end still counts.
    readOutput();
    readErrors();
    if (!mOutput.isEmpty())
        handleOutputLine(QString::fromUtf8(std::exchange(mOutput, {})));
    mEnded = true;
    mCrashed = status == QProcess::CrashExit;
    // On a crash QProcess gives the signal's number here.
    mExitCode = exitCode;
    Q_EMIT ended();
}

#include "moc_tunvale_run.cpp"
