#pragma once

#include <functional>

class QObject;
class QWidget;

// "After the current frame": fn runs from the event loop once the event being handled now (and
// the layout and paint requests it raised before) are done. Not called when context died first.
void afterCurrentFrame(QObject *context, std::function<void()> fn);

// Runs fn once, after widget has first been shown; at once (after the current frame) when it is
// already visible. Not called when widget dies first.
void afterFirstFrame(QWidget *widget, std::function<void()> fn);
