#pragma once

#include <QtCore/QObject>

// The application-wide comparison (up to three providers or tariffs). Start-up creates one;
// screens find it through ComparisonScope. Its operations arrive with the comparison screens.
class ComparisonController : public QObject {
    Q_OBJECT
public:
    explicit ComparisonController(QObject *parent = nullptr);

Q_SIGNALS:
    void changed();
};

// Publishes the ComparisonController to the screen tree (innermost of the root scopes).
class ComparisonScope {
public:
    // Null when there is no scope above context.
    static ComparisonController *maybeOf(const QObject *context);
    // Throws StateError outside the scope.
    static ComparisonController &of(const QObject *context);
    static void publish(ComparisonController *controller, QObject *anchor = nullptr);
};
