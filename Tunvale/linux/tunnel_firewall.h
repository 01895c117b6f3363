#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

struct nft_ctx;

// The tunnel's own nftables table (`inet thepelora_tunvale`), through Debian's libnftables: while
// it stands, nothing leaves the machine but by the tunnel's device, loopback, the core's marked
// connections and what keeps the links themselves up (DHCP, IPv6 neighbour and router discovery),
// plus the private ranges when the LAN goes direct. A route, rule, bound socket or IPv6 way that
// the routing checks miss only meets a drop. Port 53 going elsewhere is sent to the tunnel's
// name servers.
//
// The table outlives the process on purpose (the kill switch): a new one replaces it in one
// transaction, so there is no moment between the old table and the new without one.
//
// Another program may delete that table or flush the ruleset at any time, and a put-back comes
// a few milliseconds late. So while tunvale runs, a second table with the same filter (the guard)
// is owned by tunvale's netlink socket: the kernel lets no other program change or delete it
// (`flush ruleset` passes it by), and removes it when the socket closes. A packet must pass both.
class TunnelFirewall {
public:
    using Context = std::unique_ptr<nft_ctx, void (*)(nft_ctx *)>;

    struct Policy {
        QString tunnelDevice;
        quint32 socketMark = 0;
        bool lanDirect = false;
        // Whether the core's marked connections may reach the private and unique-local ranges
        // (whatever lanDirect says: that one is about other programs' traffic).
        bool coreMayReachLan = false;
        // IPv4 addresses only; the first takes what port 53 sent elsewhere.
        QStringList dnsServers;
    };

    static const char *tableName();
    static const char *guardTableName();

    // The owned guard table; gone when this is released or destroyed (or the process ends).
    class Guard {
    public:
        Guard();
        ~Guard();
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        // Empty: it stands; else why not (a kernel before 5.12 knows no owned tables).
        std::optional<QString> install(const Policy &policy, bool withDnsRedirect);
        void release();
        bool stands() const { return bool(mContext); }

    private:
        Context mContext;
    };

    // Installs (or atomically replaces) the table. Empty: done; else why not, in English for the
    // log. dnsRedirected says whether the port-53 redirect stands too (a kernel without NAT takes
    // the table without it).
    static std::optional<QString> install(const Policy &policy, bool *dnsRedirected);
    // Removes the table; true when there is none left.
    static bool remove();
    static bool present();
    // The table as nft lists it; none when there is none.
    static std::optional<QString> listing();
    // A netlink socket (non-blocking) that hears every change of the namespace's nftables, of any
    // table; -1 when none can be opened. Another program may remove or change the table at any
    // time (a reload of the system's nftables.conf begins with "flush ruleset").
    static int openChangeWatch();
    // Reads all the watch holds; true when it told of a change (or lost count of them).
    static bool takeChanges(int watch);
    // The table's text for a policy (install's input).
    static QString ruleset(const Policy &policy, bool withDnsRedirect);
    // The guard's text: the same filter, no redirect of its own, owned by the socket.
    static QString tableText(const Policy &policy, bool withDnsRedirect, bool guard);
};
