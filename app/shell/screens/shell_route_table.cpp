/*
 * Registers the main shell's route with a factory that builds the widget.
 */
#include "shell/screens/main_shell.h"
#include "navigation/shell_routes.h"
#include "widgets/kit/navigation/route_table.h"

PELORA_REGISTER_ROUTES(shell) {
    RouteTable::add(ShellRoutes::kMainShell, []() -> QWidget * { return new MainShell; });
}
