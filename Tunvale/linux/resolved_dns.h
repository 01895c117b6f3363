#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// Name servers of one link through systemd-resolved's D-Bus interface (org.freedesktop.resolve1).
namespace ResolvedDns {

// Whether this process shares PID 1's network namespace, where resolved and the link indexes it
// knows live. A process in a namespace of its own (ip netns exec) must not configure links by
// index there: the index would name a link of the machine. Where PID 1's namespace link cannot be
// read (no privilege to trace PID 1), the interfaces PID 1 sees (/proc/1/net/dev, readable by
// all) must be exactly ours, the tunnel's included.
bool inInitialNetworkNamespace(const QString &tunnelInterface);

// The servers (IPv4 or IPv6 texts) answer for the link; an empty match domain makes them answer
// for every domain (routing domain "~." and the link as the default DNS route). The error text
// when resolved is absent or refused.
std::optional<QString> setLinkDns(int ifindex, const QStringList &servers, const QStringList &matchDomains);

// Drops what setLinkDns set (the link's own settings come back). Errors are only logged.
void revertLink(int ifindex);

} // namespace ResolvedDns
