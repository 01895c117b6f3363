#include "vpn/subscriptions/vpn_manual_input.h"

#include "utils/russian_plural.h"

#include "vpn/links/vpn_deep_link.h"
#include "utils/worker_run.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <qcoro/qcorofuture.h>

namespace {

// This app's and other clients' links: what VpnDeepLink recognises decides whether they import
// anything; their raw text is never fetched.
bool manualInputIsAppLink(const QString &text) {
    for (const char *scheme : {"happ://", "v2raytun://", "hiddify://", "thepelora://"})
        if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

bool manualInputIsReference(const QString &text) {
    static const QRegularExpression token(QStringLiteral("^[0-9a-fA-F]{32,128}$"));
    for (const char *prefix : {"http://", "https://", "subscription/"})
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    return token.match(text).hasMatch();
}

} // namespace

VpnManualInput VpnManualInput::classify(const QString &text) {
    const QString input = text.trimmed();
    if (input.isEmpty())
        return {};
    if (input.startsWith(QLatin1Char('{')) || input.startsWith(QLatin1Char('[')))
        return {Kind::jsonConfig, input, {}};
    if (manualInputIsAppLink(input)) {
        const auto payload = VpnDeepLink::parse(QUrl(input));
        if (payload && payload->subscriptionUrl)
            return {Kind::subscription, *payload->subscriptionUrl, {}};
        if (payload && payload->orderId)
            return {Kind::order, *payload->orderId, {}};
        return {Kind::invalid, {}, {}};
    }
    if (manualInputIsReference(input))
        return {Kind::subscription, input, {}};
    VpnDroppedNodes dropped;
    QList<VpnProfile> nodes = VpnSubscriptionParser::parseProfiles(input, &dropped, VpnNodeOrigin::user);
    if (nodes.isEmpty())
        return {Kind::invalid, {}, {}, dropped.summary(), dropped.isEmpty() ? QString() : dropped.allRefusedMessage()};
    return {Kind::shareLinks, {}, std::move(nodes), dropped.summary()};
}

QCoro::Task<VpnManualInput> VpnManualInput::classifyOnWorker(QString text) {
    const QFuture<VpnManualInput> classifying = runOnWorker([text = std::move(text)] { return classify(text); });
    co_return co_await classifying;
}

namespace VpnImportText {

QString bodyStart(const QString &body) {
    if (body.size() <= kBodyPreviewChars)
        return body;
    QString start = body.left(kBodyPreviewChars);
    if (start.back().isHighSurrogate())
        start.chop(1);
    return start + QStringLiteral("…");
}

QString noNodesMessage(const QString &body) {
    // The answer's size as it came, in bytes: a Cyrillic letter is two of them.
    const qint64 bytes = body.toUtf8().size();
    return QStringLiteral("В подписке нет узлов (ответ %1): ожидались ссылки vless/vmess или JSON-массив "
                          "конфигураций Xray. Проверьте ссылку.")
        .arg(russianCount(bytes, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт")));
}

QString forLog(QString text) {
    // A scheme is optional: whatever follows "://" may be a secret.
    static const QRegularExpression link(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*)?://\S*)"));
    static const QRegularExpression token(QStringLiteral(R"([0-9A-Fa-f]{32,})"));
    // Node credentials (VLESS/VMess ids) are UUIDs: their dashes keep them below the token length.
    static const QRegularExpression uuid(
        QStringLiteral(R"([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})"));
    // The JSON parser quotes the text it stopped in, which can be a password.
    static const QRegularExpression lastRead(QStringLiteral(R"(;?\s*last read: '.*?'(?=; expected|$))"),
                                             QRegularExpression::DotMatchesEverythingOption);
    if (const qsizetype quoted = text.indexOf(QStringLiteral("Начало:")); quoted >= 0)
        text.truncate(quoted);
    text.replace(lastRead, QString());
    text.replace(link, QStringLiteral("\\1://…"));
    text.replace(uuid, QStringLiteral("…"));
    text.replace(token, QStringLiteral("…"));
    return text;
}

} // namespace VpnImportText
