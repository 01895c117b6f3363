#pragma once

#include <functional>

// While Google sign-in waits for the system browser, a dialog says so and offers "Отмена"; its
// cancel (or a dismissal) counts as "no account". Installed once at start-up.
inline constexpr const char *kGoogleBrowserWaitDialog = "google_browser_wait";

void installGoogleBrowserWaitDialog();

// What the sign-in flow calls: shows the dialog over the active window's root navigator and
// returns what takes it down again. onCancel runs when the user gives up first.
std::function<void()> showGoogleBrowserWait(std::function<void()> onCancel);
