#pragma once

#include <QtCore/QtGlobal>

class QWidget;

// Fades row in over fadeMs as if the fade had begun elapsedMs ago; a row whose fade is over shows
// plainly. A row bound again restarts its fade from where it is now.
void fadeVpnRowIn(QWidget *row, qint64 elapsedMs, int fadeMs);
