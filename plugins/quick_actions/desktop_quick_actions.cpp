/*
 * Checks requested shortcut items against a fixed list of action types and changes nothing in the
 * launcher.
 */
#include "quick_actions/desktop_quick_actions.h"

#include <stdexcept>

const QStringList &DesktopQuickActions::declaredTypes() {
    static const QStringList types{QStringLiteral("vpn_connect"), QStringLiteral("vpn_import")};
    return types;
}

QCoro::Task<> DesktopQuickActions::setShortcutItems(QList<QuickActionItem> items) {
    for (const QuickActionItem &item : items) {
        // The first undeclared type fails the whole call through the task; an empty list passes.
        if (!declaredTypes().contains(item.type)) {
            throw std::runtime_error("the .desktop file declares no action " + item.type.toStdString() +
                                     "; a launcher cannot show it");
        }
    }
    co_return;
}

#include "moc_desktop_quick_actions.cpp"
