/*
 * Holds a process-wide map from route name to argument type, page factory and push options, and
 * turns a name with an argument into a page on a navigator. Registrars are queued as they are
 * announced and run by filledRouteStore() when the table is first needed. pushNamed(), open() and
 * openRemovingAll() share routeTarget(), which looks for the navigator first and then has build()
 * check the argument and call the factory.
 */
#include "widgets/kit/navigation/route_table.h"

#include "reset_registry.h"
#include "utils/detach.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <cxxabi.h>
#include <cstdlib>

namespace {

// An argType of void stands for a route without an argument; build() maps an empty std::any to the
// same type, so one comparison covers both cases.
struct RouteEntry {
    std::type_index argType = std::type_index(typeid(void));
    RouteTable::Factory factory;
    RouteOptions options;
};

// The registrars outlive a reset, while routes and registered do not: that is what lets the next
// use fill the table again.
struct RouteTableStore {
    QList<std::pair<const char *, RouteTable::Registrar>> registrars;
    QHash<QString, RouteEntry> routes;
    bool registered = false;
    bool registering = false;
};

// A function-local static is constructed at the first call, so static initialisers in other source
// files can queue registrars in whatever order they run.
RouteTableStore &routeStore() {
    static RouteTableStore s;
    return s;
}

// Runs every domain's registrar once; the table is filled at its first use.
RouteTableStore &filledRouteStore() {
    RouteTableStore &s = routeStore();
    // A registrar calls add(), which comes back here through addFactory(). The registering test
    // hands it the half-filled store instead of starting the registrars again.
    if (s.registered || s.registering)
        return s;
    PELORA_REGISTER_RESET("RouteTable", [] {
        RouteTableStore &store = routeStore();
        store.routes.clear();
        store.registered = false;
    });
    s.registering = true;
    for (const auto &[domain, registrar] : std::as_const(s.registrars)) {
        // A registrar that throws is logged and the next one still runs; routes it added before
        // the throw stay in the table.
        try {
            registrar();
        } catch (...) {
            logCaughtFailure(lcKit(), QStringLiteral("routes of ") + QString::fromUtf8(domain));
        }
    }
    s.registering = false;
    s.registered = true;
    return s;
}

QString routeArgTypeName(std::type_index type) {
    if (type == std::type_index(typeid(void)))
        return QStringLiteral("no argument");
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type.name());
    // The demangled name is allocated with malloc, so it is released with free, which accepts the
    // null pointer of a failed call.
    std::free(demangled);
    return name;
}

// Where a route opens: the navigator of context (the root one when root) and the route's page.
// Either may be missing (logged): no navigator is "<name> not <what>", and then nothing is built.
struct RouteTarget {
    Navigator *nav = nullptr;
    RouteTable::Page page;
};

// Callers need to test only page.widget: without a navigator the page keeps its default null
// widget, just as after a failed build.
RouteTarget routeTarget(QWidget *context, const QString &name, const std::any &args, bool root, const char *what) {
    RouteTarget target;
    target.nav = Navigator::maybeOf(context, root);
    if (!target.nav)
        qCWarning(lcKit).noquote() << "route" << name << QStringLiteral("not %1: no navigator").arg(QLatin1String(what));
    else
        target.page = RouteTable::build(name, args);
    return target;
}

} // namespace

void RouteTable::addRegistrar(const char *domain, Registrar registrar) {
    RouteTableStore &s = routeStore();
    s.registrars.append({domain, registrar});
    // A domain loaded after the table was filled registers at once.
    if (s.registered) {
        s.registering = true;
        registrar();
        s.registering = false;
    }
}

void RouteTable::add(NamedRoute<void> route, std::function<QWidget *()> build, RouteOptions options) {
    addFactory(route.name(), std::type_index(typeid(void)),
               [build = std::move(build)](const std::any &) { return build(); }, std::move(options));
}

void RouteTable::addFactory(const QString &name, std::type_index argType, Factory factory, RouteOptions options) {
    RouteTableStore &s = filledRouteStore();
    if (name.isEmpty() || !factory) {
        qCCritical(lcKit).noquote() << "route" << name << "not registered: no name or no factory";
        return;
    }
    if (s.routes.contains(name))
        qCWarning(lcKit).noquote() << "route" << name << "registered again: the new factory replaces the old";
    // The registered name overrides a name set in options, so the pushed route carries the key it
    // was looked up by.
    options.name = name;
    s.routes.insert(name, RouteEntry{argType, std::move(factory), std::move(options)});
}

bool RouteTable::contains(const QString &name) { return filledRouteStore().routes.contains(name); }

QStringList RouteTable::names() {
    QStringList list = filledRouteStore().routes.keys();
    list.sort();
    return list;
}

RouteTable::Page RouteTable::build(const QString &name, const std::any &args) {
    const RouteTableStore &s = filledRouteStore();
    const auto it = s.routes.constFind(name);
    if (it == s.routes.constEnd()) {
        qCCritical(lcKit).noquote() << "unknown route" << name;
        return {};
    }
    // The types must match exactly, with no conversion: a route taking QString refuses a std::any
    // made from a plain string literal, which holds a const char *. The typed factories
    // dereference std::any_cast without a check and rely on this test.
    const std::type_index given = args.has_value() ? std::type_index(args.type()) : std::type_index(typeid(void));
    if (given != it->argType) {
        qCCritical(lcKit).noquote() << "route" << name << "takes" << routeArgTypeName(it->argType) << "but was given"
                                    << routeArgTypeName(given);
        return {};
    }
    // A copy: the factory may register routes itself.
    const RouteEntry entry = *it;
    Page page{nullptr, entry.options};
    try {
        page.widget = entry.factory(args);
    } catch (...) {
        logCaughtFailure(lcKit(), QStringLiteral("building route ") + name);
        return {};
    }
    if (!page.widget)
        qCCritical(lcKit).noquote() << "route" << name << "built no page";
    return page;
}

// name and args are taken by value so that the coroutine owns them. A route that could not be
// built completes with an empty result, which reads like a dismissal to the awaiting side.
QCoro::Task<RouteResult> RouteTable::pushNamed(QWidget *context, QString name, std::any args) {
    RouteTarget target = routeTarget(context, name, args, false, "pushed");
    if (!target.page.widget)
        co_return RouteResult();
    co_return co_await target.nav->pushRoute(target.page.widget, std::move(target.page.options));
}

bool RouteTable::open(QWidget *context, const QString &name, const std::any &args) {
    RouteTarget target = routeTarget(context, name, args, false, "opened");
    if (!target.page.widget)
        return false;
    // The task is handed to detachTask, so open() returns true once the route has been pushed,
    // without waiting for it to close.
    detachTask(lcKit(), QStringLiteral("route ") + name,
               target.nav->push(target.page.widget, std::move(target.page.options)));
    return true;
}

bool RouteTable::openRemovingAll(QWidget *context, const QString &name, const std::any &args) {
    RouteTarget target = routeTarget(context, name, args, true, "opened");
    if (!target.page.widget)
        return false;
    target.nav->replaceAll(target.page.widget, std::move(target.page.options));
    return true;
}
