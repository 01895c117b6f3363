#pragma once

#include "link_receiver/link_receiver.h"

#include <QtCore/QString>

// Link receiver for tests: a preset initial link (or a failure) and links delivered by hand.
class FakeLinkReceiver : public LinkReceiver {
public:
    QCoro::Task<std::optional<QUrl>> initialLink() override;
    void deliver(const QUrl &link) { deliverLink(link); }

    std::optional<QUrl> initial;
    QString failInitial; // when set, initialLink() throws with this message
    int initialCalls = 0;
};
