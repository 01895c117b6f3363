#pragma once

#include "tunnel_failure.h"

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// One run of the tunnel process, from its start to its end. tunvale tells its state changes
// on stdout, one line each ("state: connecting", "state: connected", "state: failed: [<cause's
// code>] <message>", "state: disconnected"); SIGTERM is the user's stop. Everything else it prints
// is logged.
class TunvaleRun : public QObject {
    Q_OBJECT
public:
    enum class Report { connecting, connected, failed, disconnected };
    Q_ENUM(Report)

    struct StateLine {
        Report report;
        TunnelFailure failure; // a failure's cause and text; empty for the others
    };

    // A line longer than this without a line break is dropped, not buffered without end.
    static constexpr qsizetype kMaxLineBytes = 64 << 10;

    TunvaleRun(QString program, QStringList arguments, QObject *parent = nullptr);
    ~TunvaleRun() override;

    // Starts the process; false (with startError) when it could not be started.
    QCoro::Task<bool> start(std::chrono::milliseconds timeout);
    QString startError() const { return mStartError; }

    // SIGTERM, once: the tunnel stops as for the user (reason 1).
    void requestStop();
    void kill();
    bool stopRequested() const { return mStopRequested; }

    bool hasEnded() const { return mEnded; }
    // True once the process has ended, false when the time-out came first.
    QCoro::Task<bool> waitForEnd(std::chrono::milliseconds timeout);
    // Blocks: only for the application's quit, when no event loop runs.
    bool waitForEndBlocking(std::chrono::milliseconds timeout);

    // What the run said and how it ended.
    std::optional<TunnelFailure> failure() const { return mFailure; }
    bool reportedDisconnect() const { return mReportedDisconnect; }
    // "exit code <n>" or "signal <n>", for the log line of a run that ended without saying why.
    QString describeExit() const;
    bool endedCleanly() const { return mEnded && !mCrashed && mExitCode == 0; }

    static std::optional<StateLine> parseStateLine(QStringView line);

Q_SIGNALS:
    void reported(TunvaleRun::Report report, const QString &message);
    void ended();

private:
    void readOutput();
    void readErrors();
    void handleOutputLine(const QString &line);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    static QStringList takeLines(QByteArray &buffer, const QByteArray &incoming);

    QProcess mProcess;
    QString mProgram;
    QStringList mArguments;
    QByteArray mOutput;
    QByteArray mErrors;
    QString mStartError;
    std::optional<TunnelFailure> mFailure;
    bool mReportedDisconnect = false;
    bool mStopRequested = false;
    bool mEnded = false;
    bool mCrashed = false;
    int mExitCode = 0;
};
