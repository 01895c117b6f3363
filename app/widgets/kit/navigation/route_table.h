#pragma once

#include "utils/named_route.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <optional>
#include <type_traits>
#include <typeindex>

// The named routes of the App: name -> page factory. Each domain registers its routes once,
// in its own folder:
//
//     PELORA_REGISTER_ROUTES(catalog) {
//         RouteTable::add(CatalogRoutes::kProvider, [](const QString &id) { return new ProviderScreen(id); });
//     }
//
// Code opens a route by its constant (argument and result typed):
//
//     auto tariff = co_await RouteTable::push<Tariff>(this, CatalogRoutes::kProvider, providerId);
//
// and run-time data (deep links, push routes) by name with open(). An unknown name, or an
// argument of another type than the route takes, is a logged error and opens nothing.
class RouteTable {
public:
    using Registrar = void (*)();
    using Factory = std::function<QWidget *(const std::any &args)>;

    // A route's page, built, with its options (name filled in); a null widget when it could not be.
    struct Page {
        QWidget *widget = nullptr;
        RouteOptions options;
    };

    // Registers a route; options are those it is pushed with. A second registration of a name
    // replaces the first (logged: two domains claiming one name is a mistake).
    static void add(NamedRoute<void> route, std::function<QWidget *()> build, RouteOptions options = {});
    template <typename Args>
    static void add(NamedRoute<Args> route, std::function<QWidget *(const std::type_identity_t<Args> &)> build,
                    RouteOptions options = {}) {
        addFactory(route.name(), std::type_index(typeid(Args)),
                   [build = std::move(build)](const std::any &args) { return build(*std::any_cast<Args>(&args)); },
                   std::move(options));
    }

    static bool contains(const QString &name);
    static QStringList names();

    // The page of name for args (empty: no argument).
    static Page build(const QString &name, const std::any &args = {});

    // Pushes the route on the navigator of context and completes with the value it closes with.
    template <typename T>
    static QCoro::Task<std::optional<T>> push(QWidget *context, NamedRoute<void> route) {
        QString name = route.name();
        std::any none;
        RouteResult result = co_await pushNamed(context, std::move(name), std::move(none));
        co_return result.take<T>();
    }
    template <typename T, typename Args>
    static QCoro::Task<std::optional<T>> push(QWidget *context, NamedRoute<Args> route, std::type_identity_t<Args> args) {
        QString name = route.name();
        std::any packed(std::move(args));
        RouteResult result = co_await pushNamed(context, std::move(name), std::move(packed));
        co_return result.take<T>();
    }
    // The untyped form, for layers that hand the value on.
    static QCoro::Task<RouteResult> pushNamed(QWidget *context, QString name, std::any args);

    // From run-time data: pushes name on the navigator of context; nobody awaits its value.
    // False (logged) when there is no navigator or the route could not be built.
    static bool open(QWidget *context, const QString &name, const std::any &args = {});
    // Pushes name on the root navigator of context and removes every route beneath it, so it
    // becomes the only route.
    static bool openRemovingAll(QWidget *context, const QString &name, const std::any &args = {});

    // Used by PELORA_REGISTER_ROUTES: registrars run once, at the first use of the table (and
    // again after a reset, so tests that replaced a route get the domain's back).
    static void addRegistrar(const char *domain, Registrar registrar);

private:
    static void addFactory(const QString &name, std::type_index argType, Factory factory, RouteOptions options);
};

// Registers a domain's routes (domain: a plain identifier, unique in the App):
//     PELORA_REGISTER_ROUTES(shell) { RouteTable::add(...); }
#define PELORA_REGISTER_ROUTES(domain)                                                                                \
    static void peloraRegisterRoutes_##domain();                                                                       \
    [[maybe_unused]] static const bool peloraRoutesRegistrar_##domain =                                               \
        (RouteTable::addRegistrar(#domain, &peloraRegisterRoutes_##domain), true);                                     \
    static void peloraRegisterRoutes_##domain()
