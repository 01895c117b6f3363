/*
 * Creates one shortcut per refresh key sequence, all children of owner and all calling the same
 * refresh.
 */
#include "widgets/kit/lists/refresh_shortcuts.h"

#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QWidget>

QList<QShortcut *> installRefreshShortcuts(QWidget *owner, std::function<void()> refresh) {
    QList<QShortcut *> shortcuts;
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *shortcut = new QShortcut(keys, owner);
        shortcut->setContext(Qt::WindowShortcut);
        // Holding the keys down triggers a single refresh instead of a stream of them.
        shortcut->setAutoRepeat(false);
        QObject::connect(shortcut, &QShortcut::activated, owner, refresh);
        shortcuts << shortcut;
    }
    return shortcuts;
}
