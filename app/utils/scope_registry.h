#pragma once

#include "utils/errors.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// App-wide objects published to the screen tree. A scope registered on a widget (usually the
// window) is found by every descendant; one registered without an anchor is the process default.
// Tests register their own to replace the app's.
class ScopeRegistry {
public:
    static void publish(const char *key, QObject *scope, QObject *anchor = nullptr);
    static void withdraw(const char *key, QObject *anchor = nullptr);
    // Walks context and its parents, then the process default. Null when none.
    static QObject *find(const QObject *context, const char *key);
};

// T::of / T::maybeOf for a QObject type published under its class name.
template <typename T>
struct ScopeOf {
    static T *maybeOf(const QObject *context) {
        return qobject_cast<T *>(ScopeRegistry::find(context, T::staticMetaObject.className()));
    }
    static T &of(const QObject *context) {
        if (T *t = maybeOf(context))
            return *t;
        throw StateError(QStringLiteral("no %1 above this widget").arg(QLatin1String(T::staticMetaObject.className())));
    }
    static void publish(T *scope, QObject *anchor = nullptr) {
        ScopeRegistry::publish(T::staticMetaObject.className(), scope, anchor);
    }
};
