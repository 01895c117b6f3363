#pragma once

#include <QtCore/QString>

class QWidget;

// What a screen reader says without the focus moving: a message, an error shown in place, a
// reply that arrived. Orca reads a notification when it is shown (its name and texts); Qt 6.4
// has no announcement event, so each window keeps one hidden notification whose showing is
// reported again for every text.
namespace ScreenReader {

// Says text as a notification of context's window; nothing without a window or a text.
void announce(QWidget *context, const QString &text);

// The hidden notification of window that announce reports through (made on first use).
QWidget *announcerOf(QWidget *window);

// How many texts were said in window so far: a press whose only answer is spoken did something.
int spokenCount(QWidget *window);

} // namespace ScreenReader
