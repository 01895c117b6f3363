#pragma once

#include "navigation/app_shell_service.h"
#include "widgets/kit/navigation/navigator.h"

// A page test's stand-in for the main shell (a route of nav) does what the shell does when a page
// asks for another tab or a link is opened: the pages over it close, down to one that guards itself.
inline void followShellToFront(Navigator *nav, QWidget *shell) {
    QObject::connect(&AppShellService::instance().shellToFrontSignal(), &ObservableBase::changed, nav,
                     [nav, shell] { nav->removeRoutesAbove(shell); });
}
