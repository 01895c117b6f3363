#pragma once

#include "utils/json_reader.h"
#include "vpn/links/vpn_config_sink.h"
#include "vpn/subscriptions/vpn_profile.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QVarLengthArray>

#include <qcoro/qcorotask.h>

// Nodes an import dropped because the core would refuse them, or because they name this machine
// or the user's networks, counted by reason.
class VpnDroppedNodes {
public:
    void add(const QString &reason);
    void addLocal(const QString &reason);
    int total() const;
    bool isEmpty() const { return mReasons.isEmpty() && mLocalReasons.isEmpty(); }
    // "Пропущено узлов, которые ядро не примет: 2 (id не UUID — 1, ключ REALITY не 32 байта — 1)",
    // then those that name local addresses; empty when none was dropped.
    QString summary() const;
    // The import's failure when no node was left.
    QString allRefusedMessage() const;

private:
    using Reasons = QList<std::pair<QString, int>>; // in the order first seen
    static void count(Reasons &reasons, const QString &reason);
    Reasons mReasons;
    Reasons mLocalReasons;
};

// What a parse gives: the nodes, and what it dropped because the core would refuse it.
struct VpnParsedNodes {
    QList<VpnProfile> nodes;
    VpnDroppedNodes dropped;
};

// What the core's refusal reads of one outbound.
struct VpnCoreOutboundFacts {
    QString protocol; // trimmed, lower case
    QVarLengthArray<std::optional<QString>, 2> ids; // of settings and of vnext users; none: not text
    QString security;    // of streamSettings, trimmed, lower case
    bool hasReality = false;
    QString publicKey;   // of realitySettings
    QString password;    // the newer name of the same key
};

// Takes a configuration as the share-link converter writes it and keeps only what the core's
// refusal reads: an import judges thousands of links without writing their configurations.
class VpnCoreRefusalSink final : public VpnConfigSink {
public:
    void key(std::string_view name) override { mKey = name; }
    void beginObject() override { open(true); }
    void endObject() override { mLevels.pop_back(); }
    void beginArray() override { open(false); }
    void endArray() override { mLevels.pop_back(); }
    void text(QStringView value) override;
    void number(qint64) override { nonText(); }
    void boolean(bool) override { nonText(); }
    void null() override { nonText(); }
    bool wantsFrame() const override { return false; }

    // VpnSubscriptionParser::coreRejection of the configuration fed.
    std::optional<QString> rejection() const;

private:
    enum class Level { Root, Outbounds, Outbound, Settings, Vnext, Server, Users, User, Stream, Reality, Other };
    void open(bool object);
    void nonText();

    QVarLengthArray<Level, 12> mLevels;
    QVarLengthArray<VpnCoreOutboundFacts, 3> mOutbounds;
    std::string_view mKey; // the converter's names are literals
};

// Turns a subscription body into its runnable nodes: a JSON document of Xray configurations, or
// share links (plain, in Base64, or in the text values of a JSON document). Pure and reentrant:
// the controller runs it on a worker thread. A node is kept only
// when its configuration, normalised for connecting, passes the normaliser's validation, and when
// the core would accept it (coreRejection). Nothing here fails: what cannot be read is dropped
// (and logged without secrets); what the core would refuse is also counted in `dropped`.
class VpnSubscriptionParser {
public:
    VpnSubscriptionParser() = delete;

    // The JSON configurations when the body holds any that run, else the share links' nodes.
    // A provider's nodes (the default) may name nothing on the user's machine or networks; the
    // user's own may name a server on their network (VpnLocalAddresses).
    static QList<VpnProfile> parseProfiles(const QString &body, VpnDroppedNodes *dropped = nullptr,
                                           VpnNodeOrigin origin = VpnNodeOrigin::provider);
    // parseProfiles on a worker thread: a body of 100,000 links takes seconds, which the UI thread
    // must not wait out. Whoever awaits it checks its own guard afterwards.
    static QCoro::Task<VpnParsedNodes> parseProfilesOnWorker(QString body,
                                                             VpnNodeOrigin origin = VpnNodeOrigin::provider);
    // Nodes of a JSON configuration or a list of them; empty when the body is no such document.
    // An element that cannot be handled is skipped, never the whole document.
    static QList<VpnProfile> parseJsonConfigProfiles(const QString &body, VpnDroppedNodes *dropped = nullptr,
                                                     VpnNodeOrigin origin = VpnNodeOrigin::provider);
    // The configuration of a share link exactly as a parse converts it (nodes from links hold
    // none: a hundred thousand of them would cost hundreds of megabytes); none when it does not
    // convert.
    static std::optional<QString> configForLink(const QString &link);
    // The same configuration as a value, built from the link without writing or reading text.
    static std::optional<Json> configValueForLink(const QString &link);
    // A node's configuration: the one it holds, else its link's converted now; empty when neither
    // gives one.
    static QString configurationOf(const VpnProfile &node);
    // The same as a value: the held text parsed (the one parse of a connect), or the link
    // converted straight into one; null when neither gives a JSON value.
    static Json configurationValueOf(const VpnProfile &node);
    // The share links in the body, in order, repeats kept.
    static QStringList extractShareLinks(const QString &body);

    // Why the core would refuse the configuration as it reads it, or none: a VLESS or VMess id
    // that is neither a UUID nor a name of 1 to 30 bytes (which the core maps to one), or a
    // REALITY public key that is not the URL-safe Base64 of 32 bytes.
    static std::optional<QString> coreRejection(const Json &config);
    // The same for one outbound's facts.
    static std::optional<QString> coreRejection(const VpnCoreOutboundFacts &outbound);

    // "(vmess|vless|…)://\S+", case-insensitive, unanchored; compiled once.
    static const QRegularExpression &shareLinkPattern();
};
