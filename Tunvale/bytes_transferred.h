#pragma once

#include <QtCore/QtGlobal>

// The tunnel actor's byte counts since it was made: received, what the tunnel handed to the
// system (download); sent, what the system handed to the tunnel and the tunnel took (upload).
struct BytesTransferred {
    quint64 received = 0;
    quint64 sent = 0;

    BytesTransferred() = default;
    BytesTransferred(quint64 receivedBytes, quint64 sentBytes) : received(receivedBytes), sent(sentBytes) {}

    void incrementSent(quint64 by) { sent += by; }
    void incrementReceived(quint64 by) { received += by; }

    bool operator==(const BytesTransferred &) const = default;
};
