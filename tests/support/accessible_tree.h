#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QObject;
class QWidget;

// The accessibility tree as a screen reader reads it over AT-SPI: from the application down
// through each object's children, an object's place being its index in its parent.
namespace AccessibleTree {

// Empty when a walk down from the application meets object; else where the way up breaks (an
// object its parent does not list among its children).
QString whyUnreached(QObject *object);

// Every object a walk down from the application meets, one "role 'name'" line each, indented by
// depth; focusedOnly keeps the objects whose state says they have the focus.
QStringList dump(bool focusedOnly = false);

} // namespace AccessibleTree

// The focus events a screen reader hears while it lives: one for each widget that takes the
// focus (Qt tells the screen reader of each; offscreen it sends nothing, so the log counts them).
class FocusEventLog {
public:
    FocusEventLog();
    ~FocusEventLog();
    FocusEventLog(const FocusEventLog &) = delete;
    FocusEventLog &operator=(const FocusEventLog &) = delete;

    struct Heard {
        QPointer<QObject> object;
        QString said; // "role 'name' Class#objectName" when it was sent
    };
    QList<Heard> heard;

    void clear() { heard.clear(); }
    // Empty when something was heard since the last clear and every event named the widget that
    // has the focus now; else what was heard, one event a line.
    QString wrongBesidesFocus() const;
    // Each event's description since the last clear.
    QStringList said() const;

private:
    QObject *mRecorder;
};
