#include "link_receiver/link_receiver.h"

#include "service_slot.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QStringList>

namespace {

constexpr qsizetype kMaxWaitingLinks = 16;

} // namespace

PELORA_DEFINE_SERVICE_SLOT(LinkReceiver)

bool LinkReceiver::hasListener() const {
    return isSignalConnected(QMetaMethod::fromSignal(&LinkReceiver::linkReceived));
}

void LinkReceiver::deliverLink(const QUrl &link) {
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
