#include "launch/widgets/window_fit.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

WindowFit::Sizes WindowFit::sizesFor(const QRect &available) {
    if (available.isEmpty())
        return {kMinimum, kFirst};
    // The frame the window system adds is not known before the window shows: leave it room.
    const QSize room = (available.size() - QSize(16, 48)).expandedTo(QSize(1, 1));
    const QSize minimum = kMinimum.boundedTo(room);
    return {minimum, kFirst.boundedTo(room).expandedTo(minimum)};
}

void WindowFit::apply(QWidget *window) {
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const Sizes sizes = sizesFor(screen ? screen->availableGeometry() : QRect());
    window->setMinimumSize(sizes.minimum);
    window->resize(sizes.first);
}
