#pragma once

#include <QtCore/QString>

#include <chrono>

class QWidget;

// Waits on what a window shows rather than on a fixed time: it is quiet once no animation of its
// own is under way (endless ones, a spinner or a glowing frame, do not count), no posted event and
// no short single-shot timer of its widgets waits (a lazy list binds its rows on later turns), and
// what its visible widgets show (where, how big, which text) stayed the same over a few frames.
// The event loop sleeps between frames.
namespace WindowQuiet {

// Runs the event loop until window is quiet, at most cap; false when cap passed first (the
// caller goes on: an endless change is the window's own business), with what still moved in
// busy when given.
bool settle(QWidget *window, std::chrono::milliseconds cap = std::chrono::seconds(2), QString *busy = nullptr);

} // namespace WindowQuiet
