#pragma once

#include <functional>

// Every singleton and service slot of the process registers how to put itself back to its
// first state. Tests reset all of them after each test (the test main does), so no fixture
// keeps a hand-made list that can miss one. Resets run newest first, like destructors: a
// singleton that depends on another touches it before registering, so its own reset runs first.
class ResetRegistry {
public:
    // Adds a reset step; name shows in the log when a step throws.
    static void add(const char *name, std::function<void()> reset);
    static void resetAll();
};

// Registers a reset step once, at the point of first use: PELORA_REGISTER_RESET("x", [] {...});
#define PELORA_REGISTER_RESET(name, ...)                                                                              \
    static const bool peloraResetRegistered_ = (ResetRegistry::add(name, __VA_ARGS__), true);                        \
    (void)peloraResetRegistered_
