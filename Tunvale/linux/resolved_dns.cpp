/*
 * Gives a network link its name servers and match domains through systemd-resolved, and takes them
 * back, with blocking calls on the system D-Bus. Server texts become address bytes and domains
 * become routing entries, which travel as D-Bus structures defined by the stream operators here.
 * Setting a link takes two or three calls in a fixed order and stops at the first error without
 * undoing the calls before it; reverting the link is what clears them. A separate check tells
 * whether link indexes mean the same to this process as to PID 1.
 */
#include "linux/resolved_dns.h"

#include "tunvale_log.h"

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QtEndian>
#include <QtNetwork/QHostAddress>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <sys/socket.h>
#include <sys/stat.h>

namespace {

struct ResolvedLinkAddress {
    qint32 family = 0;
    QByteArray address;
};

struct ResolvedLinkDomain {
    QString domain;
    bool routingOnly = false;
};

} // namespace

// This macro specialises a Qt template and so has to stand at global scope, which is why the
// unnamed namespace is closed before it and reopened after it.
Q_DECLARE_METATYPE(ResolvedLinkAddress)
Q_DECLARE_METATYPE(ResolvedLinkDomain)

namespace {

// The streaming order is the wire format: an int32 and then a byte array inside a structure give
// the D-Bus signature (iay). Reordering the fields or changing their types changes the signature
// of the call.
QDBusArgument &operator<<(QDBusArgument &argument, const ResolvedLinkAddress &value) {
    argument.beginStructure();
    argument << value.family << value.address;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ResolvedLinkAddress &value) {
    argument.beginStructure();
    argument >> value.family >> value.address;
    argument.endStructure();
    return argument;
}

// String and then boolean give the signature (sb), the element type of the list passed to
// SetLinkDomains.
QDBusArgument &operator<<(QDBusArgument &argument, const ResolvedLinkDomain &value) {
    argument.beginStructure();
    argument << value.domain << value.routingOnly;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ResolvedLinkDomain &value) {
    argument.beginStructure();
    argument >> value.domain >> value.routingOnly;
    argument.endStructure();
    return argument;
}

// Applies to each call, so setLinkDns with its three calls can hold its thread for nearly 9
// seconds if resolved answers slowly.
constexpr int resolvedCallTimeoutMs = 3000;

// The interface names of a /proc/<pid>/net/dev table ("  name: counters..." after two header lines).
QSet<QString> interfaceNamesIn(const QString &path) {
    QSet<QString> names;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return names;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // "  eth0: 123" has its colon at index 6, and trimming the 6 characters before it leaves
        // "eth0". The empty piece after the last newline has no colon and is skipped.
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            names.insert(QString::fromLocal8Bit(lines.at(i).left(colon).trimmed()));
    }
    return names;
}

QDBusMessage resolvedCall(const QString &method, const QVariantList &arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.resolve1"), QStringLiteral("/org/freedesktop/resolve1"),
        QStringLiteral("org.freedesktop.resolve1.Manager"), method);
    call.setArguments(arguments);
    return QDBusConnection::systemBus().call(call, QDBus::Block, resolvedCallTimeoutMs);
}

// No value means success. A call that timed out also arrives as an error message, so callers need
// no separate check for it.
std::optional<QString> resolvedFailure(const QDBusMessage &reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return std::nullopt;
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace

namespace ResolvedDns {

bool inInitialNetworkNamespace(const QString &tunnelInterface) {
    struct stat own {};
    struct stat init {};
    // A namespace is identified by inode and device together. If either link can't be examined,
    // the interface tables decide instead.
    if (::stat("/proc/self/ns/net", &own) == 0 && ::stat("/proc/1/ns/net", &init) == 0)
        return own.st_ino == init.st_ino && own.st_dev == init.st_dev;
    const QSet<QString> ours = interfaceNamesIn(QStringLiteral("/proc/self/net/dev"));
    // Requiring the tunnel's name also keeps two unreadable tables, both empty sets, from counting
    // as equal.
    return ours.contains(tunnelInterface) && interfaceNamesIn(QStringLiteral("/proc/1/net/dev")) == ours;
}

std::optional<QString> setLinkDns(int ifindex, const QStringList &servers, const QStringList &matchDomains) {
    if (!QDBusConnection::systemBus().isConnected())
        return QStringLiteral("no system D-Bus");
    // Qt must know how to marshal the structures and their lists before the calls below send them
    // inside a QVariant. Registering again on a later call is harmless.
    qDBusRegisterMetaType<ResolvedLinkAddress>();
    qDBusRegisterMetaType<QList<ResolvedLinkAddress>>();
    qDBusRegisterMetaType<ResolvedLinkDomain>();
    qDBusRegisterMetaType<QList<ResolvedLinkDomain>>();

    QList<ResolvedLinkAddress> addresses;
    for (const QString &server : servers) {
        const QHostAddress host(server);
        if (host.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 ip = qToBigEndian(host.toIPv4Address());
            addresses.append({AF_INET, QByteArray(reinterpret_cast<const char *>(&ip), sizeof ip)});
        } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR ip = host.toIPv6Address();
            addresses.append({AF_INET6, QByteArray(reinterpret_cast<const char *>(ip.c), 16)});
        }
    }
    QList<ResolvedLinkDomain> domains;
    bool everyDomain = false;
    for (const QString &domain : matchDomains) {
        if (domain.isEmpty()) {
            everyDomain = true;
            domains.append({QStringLiteral("."), true});
        } else {
            domains.append({domain, true});
        }
    }
    if (auto failure = resolvedFailure(
            resolvedCall(QStringLiteral("SetLinkDNS"), {ifindex, QVariant::fromValue(addresses)})))
        return failure;
    if (auto failure = resolvedFailure(
            resolvedCall(QStringLiteral("SetLinkDomains"), {ifindex, QVariant::fromValue(domains)})))
        return failure;
    // Without an empty match domain the link's default-route setting is left as it is.
    if (everyDomain) {
        if (auto failure = resolvedFailure(resolvedCall(QStringLiteral("SetLinkDefaultRoute"), {ifindex, true})))
            return failure;
    }
    return std::nullopt;
}

void revertLink(int ifindex) {
    if (!QDBusConnection::systemBus().isConnected())
        return;
    if (const auto failure = resolvedFailure(resolvedCall(QStringLiteral("RevertLink"), {ifindex})))
        qCWarning(lcTunvale).noquote() << "DNS: systemd-resolved kept the tunnel's servers:" << *failure;
}

} // namespace ResolvedDns
