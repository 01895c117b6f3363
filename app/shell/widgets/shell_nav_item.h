#pragma once

#include <QtCore/QString>

// One destination of the main shell's navigation: an icon (code point of the icon font) and a label.
struct ShellNavItem {
    uint icon = 0;
    QString label;
};
