/*
 * Maps an anchor object and a key to a scope, held weakly so the table never owns it. find walks
 * from the context up through its parents, so the nearest live scope wins, and falls back to the
 * entries under the null anchor.
 */
#include "utils/scope_registry.h"

#include "reset_registry.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

namespace {

struct Entry {
    QPointer<QObject> scope;
};

// anchor (null = process default) -> key -> scope
QHash<const QObject *, QHash<QByteArray, Entry>> &table() {
    static QHash<const QObject *, QHash<QByteArray, Entry>> t;
    // Scopes a test published (the process default above all) do not reach the next one.
    PELORA_REGISTER_RESET("ScopeRegistry", [] { table().clear(); });
    return t;
}

} // namespace

void ScopeRegistry::publish(const char *key, QObject *scope, QObject *anchor) {
    auto &t = table();
    // Connects when the anchor gets its first entry. Removal on destruction keeps a later object
    // at the same address from inheriting these scopes.
    if (anchor && !t.contains(anchor))
        QObject::connect(anchor, &QObject::destroyed, [anchor] { table().remove(anchor); });
    t[anchor][QByteArray(key)] = Entry{scope};
}

void ScopeRegistry::withdraw(const char *key, QObject *anchor) {
    auto it = table().find(anchor);
    if (it != table().end())
        it->remove(QByteArray(key));
}

QObject *ScopeRegistry::find(const QObject *context, const char *key) {
    const auto &t = table();
    const QByteArray k(key);
    for (const QObject *o = context; o; o = o->parent()) {
        auto it = t.constFind(o);
        if (it != t.constEnd()) {
            auto e = it->constFind(k);
            // A scope that has been destroyed reads as null, so the walk goes on to the next
            // parent as if nothing were published here.
            if (e != it->constEnd() && e->scope)
                return e->scope;
        }
    }
    auto it = t.constFind(nullptr);
    if (it != t.constEnd()) {
        auto e = it->constFind(k);
        if (e != it->constEnd())
            return e->scope;
    }
    return nullptr;
}
