#include "link_receiver/link_receiver.h"

#include "quick_actions/quick_actions.h"
#include "service_slot.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QStringList>

namespace {

constexpr qsizetype kMaxWaitingLinks = 16;

bool holdsControlCharacter(const QString &text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The schemes the desktop entry registers (its quick actions included), and the web's links to
// our site.
bool isOpenedScheme(const QString &scheme) {
    static const QStringList opened = {QStringLiteral("thepelora"), QStringLiteral("happ"),
                                       QStringLiteral("v2raytun"),  QStringLiteral("hiddify"),
                                       QStringLiteral("https"),     QStringLiteral("http"),
                                       QString::fromLatin1(QuickActionLinks::kScheme)};
    return scheme.isEmpty() || opened.contains(scheme.toLower());
}

// The reasons reach the user who started the program (on stderr), so they are Russian.
QString tooLongRefusal() { return QStringLiteral("ссылка длиннее %1 байт").arg(kMaxLinkBytes); }
QString controlCharacterRefusal() { return QStringLiteral("в ссылке есть управляющий символ"); }

} // namespace

std::optional<QString> linkRefusal(const QUrl &link) {
    const QByteArray encoded = link.toEncoded();
    if (encoded.size() > kMaxLinkBytes)
        return tooLongRefusal();
    // QUrl percent-encodes a raw control character, so the decoded form shows both kinds.
    if (holdsControlCharacter(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded))))
        return controlCharacterRefusal();
    // A share link (vless://, trojan://, ...) has no page to open: it is imported in the VPN tab.
    if (!isOpenedScheme(link.scheme()))
        return QStringLiteral("ссылки вида «%1» не открываются извне: импортируйте их во вкладке VPN")
            .arg(link.scheme().left(16).toLower());
    return std::nullopt;
}

std::optional<QString> linkTextRefusal(const QString &text) {
    if (text.size() > kMaxLinkBytes || text.toUtf8().size() > kMaxLinkBytes)
        return tooLongRefusal();
    if (holdsControlCharacter(text))
        return controlCharacterRefusal();
    return linkRefusal(QUrl(text));
}

PELORA_DEFINE_SERVICE_SLOT(LinkReceiver)

bool LinkReceiver::hasListener() const {
    return isSignalConnected(QMetaMethod::fromSignal(&LinkReceiver::linkReceived));
}

void LinkReceiver::deliverLink(const QUrl &link) {
    if (const auto refusal = linkRefusal(link)) {
        qWarning("link receiver: refused an incoming link: %s", qPrintable(*refusal));
        return;
    }
    if (hasListener()) {
        Q_EMIT linkReceived(link);
        return;
    }
    if (mWaiting.size() >= kMaxWaitingLinks)
        mWaiting.removeFirst();
    mWaiting.append(link);
}

void LinkReceiver::connectNotify(const QMetaMethod &signal) {
    if (signal != QMetaMethod::fromSignal(&LinkReceiver::linkReceived) || mWaiting.isEmpty())
        return;
    // After the connection is complete, in arrival order.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QList<QUrl> waiting = std::exchange(mWaiting, {});
            for (const QUrl &link : waiting)
                deliverLink(link);
        },
        Qt::QueuedConnection);
}


std::optional<QUrl> linkFromArguments(const QStringList &arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i].trimmed());
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
    }
    return std::nullopt;
}

#include "moc_link_receiver.cpp"
