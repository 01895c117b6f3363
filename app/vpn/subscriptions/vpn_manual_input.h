#pragma once

#include "vpn/subscriptions/vpn_profile.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// What the text a user typed or pasted into the import field asks for. Pure and never fails:
// the VPN controller acts on the answer.
struct VpnManualInput {
    enum class Kind {
        empty,        // nothing but blanks
        jsonConfig,   // starts with "{" or "[": an Xray configuration or a list of them
        subscription, // a reference to fetch: an http(s) URL, a backend token or path, or a link
                      // of this app or another client that names a subscription
        order,        // a link of this app that names an order
        shareLinks,   // share links with at least one runnable node
        invalid,      // anything else, links that import nothing (connect, the editor) included
    };

    Kind kind = Kind::empty;
    // jsonConfig: the trimmed text; subscription: the reference; order: the order id.
    QString value;
    QList<VpnProfile> nodes; // shareLinks only
    // Links the core would refuse, dropped (VpnDroppedNodes::summary); empty when none.
    QString dropped;
    // invalid: why no link was kept (VpnDroppedNodes::allRefusedMessage); empty when none was dropped.
    QString refused;

    static VpnManualInput classify(const QString &text);
    // classify on a worker thread: a paste of thousands of links is parsed like a subscription.
    // Whoever awaits it checks its own guard afterwards.
    static QCoro::Task<VpnManualInput> classifyOnWorker(QString text);
};

// Texts of the controller's imports.
namespace VpnImportText {

// How much of a body without nodes the log shows.
inline constexpr int kBodyPreviewChars = 120;

// "В подписке нет узлов (ответ 73 байта): …": what the user reads of a body without nodes; the
// answer's size in UTF-8 bytes.
QString noNodesMessage(const QString &body);
// The body, or its first 120 characters and "…" (never half a character): for the log, since a
// body may quote anything, links with their keys included.
QString bodyStart(const QString &body);

// A failure's text for the developer log: links, long hexadecimal tokens (subscription paths),
// UUIDs (node credentials) and the JSON parser's "last read" quote are cut out, and so is a
// body quoted after "Начало:".
QString forLog(QString text);

} // namespace VpnImportText
