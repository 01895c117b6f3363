#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

// The activity hub's four entries and what the two support entries ask of the shell.

enum class MyActivityTarget {
    SubscriptionsHub,  // the subscriptions hub page
    Purchases,         // the purchase history page
    SupportChats,      // the support tab as it is
    NewSupportRequest, // the support tab with a new request
};

struct MyActivityEntry {
    uint icon; // code point of the icon font
    QString title;
    QString subtitle;
    MyActivityTarget target;
};

// In the order the hub shows them.
const QList<MyActivityEntry> &myActivityEntries();

// Whether the entry leaves the hub for the main shell's support tab (the page stack is then
// popped down to its first route) rather than opening a page above it.
bool myActivityLeavesForSupport(MyActivityTarget target);

// The shell's side of the support entries: "Чаты поддержки" selects the support tab, "Новое
// обращение" also leaves a support request whose only value is the source "activity". Nothing
// for the page entries.
void applyMyActivitySupportEntry(MyActivityTarget target);
