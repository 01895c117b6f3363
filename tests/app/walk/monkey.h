#pragma once

// The seeded random walker of the whole App through its window, shared by the monkey walk and the
// fault walk: its steps, the ring of the last steps printed on any failure, the options and the
// timed run with its hang watchdog. See monkey_walk_test.cpp for what a step is.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class FakeBackend;
class WalkApp;
class QWidget;

namespace monkey {

class Monkey;

// Signed-in segments start with this many steps in a support conversation with a picture at
// 500 px (kept there: a step that leads away is followed by the way back). Rows that grow with
// their width beside a scroll bar that comes and goes hung the window there once; the short run
// CI makes reaches such a place only this way.
constexpr int kConversationSteps = 40;

// --minutes N and --seed S (also PELORA_MONKEY_MINUTES, PELORA_MONKEY_SEED); without a seed a
// random one. defaultMinutes when neither gives minutes.
struct Options {
    double minutes = 20.0 / 60.0;
    unsigned long long seed = 0;
};
Options parseOptions(double defaultMinutes = 20.0 / 60.0);

// Adds a line to the ring of the last steps (printed on a failure; each line at once with
// PELORA_MONKEY_TRACE=1).
void record(const QString &step);
int recordedCount();

// Signal, terminate, qFatal, sanitizer and failed-expectation handlers that print the seed and
// the last steps; name heads the lines ("monkey", "fault walk").
void installFailureDumps(unsigned long long seed, const char *name);

// Runs segment(index, timeUp) until the time is up or a fatal failure, with a watchdog that
// aborts (printing the steps) when no step was recorded for a long time. Returns the seconds spent.
double runTimed(const Options &options, const std::function<void(int, const std::function<bool()> &)> &segment);

class Walker {
public:
    Walker(FakeBackend &backend, unsigned long long seed, int conversationSteps);
    ~Walker();

    // Draws from the walk's one generator: whatever else the walk decides at random (faults)
    // comes from the same seed.
    int pick(int n);
    bool chance(int percent);

    // The App the steps act on (null between starts).
    void attach(WalkApp *app);
    // One step with the mouse and keys (keys only when keyboardOnly); inConversation: among the
    // first steps of a signed-in segment, kept in a support conversation with a picture. Exchanges
    // the step started end before it returns.
    void takeStep(bool keyboardOnly, bool inConversation);
    // Text the walk typed or pasted so far (a screen may show it back).
    const QStringList &typed() const;
    int steps() const;
    int conversationSteps() const;

    // One segment of the plain monkey: a fresh App in new folders (signed in when signIn), then
    // its steps.
    void runSegment(int segment, bool signIn, bool keyboardOnly, const std::function<bool()> &timeUp);

private:
    std::unique_ptr<Monkey> mImpl;
};

} // namespace monkey
