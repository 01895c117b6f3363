#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

// A child process killed with SIGKILL at a named point, as a crash or a power cut would end the
// application: no destructor, no quit handler, no pending write runs after it.
//
// The test program runs itself again as the child: the child runs one registered scenario (no
// test of the program), on the parent's XDG folders and environment. A scenario calls
// KillHarness::point("name") where a step has ended; the point the parent asked for stops the
// child there (it tells the parent and waits, doing nothing else) and the parent kills it.
//
//     KILL_SCENARIO(favourite) { runTask(store.toggleProvider(id)); KillHarness::point("toggled"); }
//
//     KillHarness child("favourite");
//     ASSERT_TRUE(child.killAt("toggled"));   // then open what the child left, as the next start
class KillHarness {
public:
    using Scenario = std::function<void()>;

    // Registers a scenario under name (at static initialisation, through KILL_SCENARIO).
    static bool add(const char *name, Scenario scenario);
    // In the child: runs the scenario the parent named and gives the program's exit code (1
    // when it ended without being stopped). Outside a child: none.
    static std::optional<int> runChildIfAsked();
    // In the child, where the step called name has ended: the point asked for stops here.
    static void point(const char *name);
    static bool isChild();

    // Starts the child on scenario with extra environment (on top of this process's own).
    explicit KillHarness(const QString &scenario, const QProcessEnvironment &extra = {});
    ~KillHarness();
    KillHarness(const KillHarness &) = delete;
    KillHarness &operator=(const KillHarness &) = delete;

    // Waits (running this process's event loop, so a backend here keeps answering) until the
    // child stops at point, then kills it; false, with a failure added, when it ended first or
    // never got there.
    bool killAt(const char *point);
    // Kills the child as soon as ready() holds (checked while the event loop runs): a point the
    // parent sees, such as a request that reached its backend.
    bool killWhen(const std::function<bool()> &ready, const char *what);
    // What the child wrote on stderr (its log), for a failure's message.
    QString log() const;

private:
    bool killNow();

    std::unique_ptr<QProcess> mProcess;
    QByteArray mOut;
    QByteArray mErr;
};

#define KILL_SCENARIO(name)                                                                                            \
    static void killScenario_##name();                                                                                 \
    [[maybe_unused]] static const bool killScenarioAdded_##name = KillHarness::add(#name, &killScenario_##name);       \
    static void killScenario_##name()
