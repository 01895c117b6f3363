#pragma once

#include <QtCore/QString>

// A route that the route table opens by name (deep links, pushes, screens), with the type of
// argument its page takes (void: none). Code names routes through constants of this type, so
// pushing a route with an argument of the wrong type does not compile:
//
//     inline constexpr NamedRoute<QString> kProviderRoute{"/provider"};   // the provider's id
template <typename Args = void>
struct NamedRoute {
    using Arguments = Args;
    const char *path;

    QString name() const { return QString::fromUtf8(path); }
};
