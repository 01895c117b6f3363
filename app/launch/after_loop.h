#pragma once

// Delivers what was posted after the event loop returned, what that posts in turn, and deletes
// what asked to be deleted later. Nothing else would once the loop is over: a coroutine whose
// resumption was posted (a page's caller when the window closes) stays suspended, with all it
// holds, until the process ends. Bounded, for code that keeps posting.
void deliverEventsLeftAfterTheLoop();
