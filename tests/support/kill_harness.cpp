/*
 * Runs the test program again as a child process and ends it with SIGKILL at a chosen moment.
 * Parent and child share no memory: two environment variables carry the scenario and the point to
 * the child, and a line on its stdout tells the parent that the point is reached. The parent side
 * gathers both output streams through QProcess signals, so its waits have to keep the event loop
 * turning. Either way of killing goes through killNow, which also checks that the signal was what
 * ended the child.
 */
#include "kill_harness.h"

#include "test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char *const kScenarioVar = "PELORA_KILL_SCENARIO";
const char *const kPointVar = "PELORA_KILL_AT";
constexpr auto kChildTimeout = std::chrono::seconds(30);

// Local to the function so that it is constructed on first use: scenarios register during static
// initialisation, whose order across source files is not fixed.
QHash<QString, KillHarness::Scenario> &scenarios() {
    static QHash<QString, KillHarness::Scenario> all;
    return all;
}

// Built here for both sides so they agree. The closing newline keeps one name from matching a
// longer one: waiting for "save" is not satisfied by "saved".
QByteArray reachedLine(const QByteArray &point) { return "kill-point reached: " + point + '\n'; }

} // namespace

bool KillHarness::add(const char *name, Scenario scenario) {
    scenarios().insert(QString::fromUtf8(name), std::move(scenario));
    return true;
}

bool KillHarness::isChild() { return !qEnvironmentVariableIsEmpty(kScenarioVar); }

std::optional<int> KillHarness::runChildIfAsked() {
    if (!isChild())
        return std::nullopt;
    const QString name = qEnvironmentVariable(kScenarioVar);
    const auto found = scenarios().constFind(name);
    if (found == scenarios().constEnd()) {
        std::fprintf(stderr, "no kill scenario named %s\n", qPrintable(name));
        return 2;
    }
    try {
        (*found)();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kill scenario %s failed: %s\n", qPrintable(name), e.what());
        return 1;
    }
    std::fprintf(stderr, "kill scenario %s ended before its point %s\n", qPrintable(name), qgetenv(kPointVar).constData());
    return 1;
}

void KillHarness::point(const char *name) {
    if (qgetenv(kPointVar) != QByteArray(name))
        return;
    // Straight to the pipe, and then nothing: no event loop turn, no timer, no other thread's
    // work is started from here on.
    const QByteArray line = reachedLine(name);
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.constData(), size_t(line.size()));
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

KillHarness::KillHarness(const QString &scenario, const QProcessEnvironment &extra)
    : mProcess(std::make_unique<QProcess>()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    // Set last, so that extra cannot replace the scenario's name.
    env.insert(QString::fromLatin1(kScenarioVar), scenario);
    mProcess->setProcessEnvironment(env);
    mProcess->setProgram(QCoreApplication::applicationFilePath());
    QObject::connect(mProcess.get(), &QProcess::readyReadStandardOutput, [this] { mOut += mProcess->readAllStandardOutput(); });
    // Read as it comes: a full pipe would hold the child before its point.
    QObject::connect(mProcess.get(), &QProcess::readyReadStandardError, [this] { mErr += mProcess->readAllStandardError(); });
}

KillHarness::~KillHarness() {
    if (mProcess->state() != QProcess::NotRunning)
        killNow();
}

bool KillHarness::killAt(const char *point) {
    QProcessEnvironment env = mProcess->processEnvironment();
    env.insert(QString::fromLatin1(kPointVar), QString::fromUtf8(point));
    mProcess->setProcessEnvironment(env);
    mProcess->start();
    const QByteArray line = reachedLine(point);
    // The wait also stops when the child ends, so the line is looked for again to tell the two
    // outcomes apart.
    const bool reached = waitUntil([&] { return mOut.contains(line) || mProcess->state() == QProcess::NotRunning; },
                                   kChildTimeout)
                         && mOut.contains(line);
    if (!reached) {
        ADD_FAILURE() << "the child did not reach " << point << "; its log:\n" << qPrintable(log());
        killNow();
        return false;
    }
    return killNow();
}

bool KillHarness::killWhen(const std::function<bool()> &ready, const char *what) {
    mProcess->start();
    // Unlike in killAt, a child that has already ended counts as a failure even if ready() holds,
    // since nothing is left to kill.
    const bool reached = waitUntil([&] { return ready() || mProcess->state() == QProcess::NotRunning; }, kChildTimeout)
                         && mProcess->state() != QProcess::NotRunning;
    if (!reached) {
        ADD_FAILURE() << "the child ended or timed out before " << what << "; its log:\n" << qPrintable(log());
        killNow();
        return false;
    }
    return killNow();
}

bool KillHarness::killNow() {
    // Guards the kill below too: processId() is 0 without a running process, and kill(0, SIGKILL)
    // would hit the caller's whole process group.
    if (mProcess->state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(mProcess->processId()), SIGKILL);
    mProcess->waitForFinished(5000);
    const bool killed = mProcess->exitStatus() == QProcess::CrashExit;
    if (!killed)
        ADD_FAILURE() << "the child was not ended by the kill; its log:\n" << qPrintable(log());
    return killed;
}

QString KillHarness::log() const { return QString::fromLocal8Bit(mErr + mProcess->readAllStandardError()); }
