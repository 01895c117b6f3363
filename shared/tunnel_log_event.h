#pragma once

#include "tunnel_failure.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

// One tunnel log line by what it tells. tunvale writes its start, success, stop and geo lines
// through the writers here, and the App reads every line back through fromMessage, so the two
// ends cannot drift apart by wording: a line reworded here is reworded for both.
struct TunnelLogEvent {
    enum class Kind {
        other,   // a line that tells nothing the App decides by (a developer's note)
        started, // a start began; the run's first line
        running, // the start succeeded: the tunnel runs
        stopped, // a stop, with its reason
        geo,     // progress of the geo files (never a failure: a failed download is a failure line)
        failure, // the tunnel failed, with its cause
        notice,  // something the running tunnel cannot do, said once while it stays up
    };

    // The stop reason of a stop the user asked for.
    static constexpr int kUserStopReason = 1;

    Kind kind = Kind::other;
    // stopped: the reason written, none when it is no number.
    std::optional<int> stopReason;
    // failure and notice: the cause and the message.
    TunnelFailure failure;

    static QString startedLine();
    static QString runningLine();
    static QString stoppedLine(int reason);
    // "geo: " followed by the progress.
    static QString geoLine(const QString &progress);

    // What a line's message (time stamp cut off, trimmed) tells.
    static TunnelLogEvent fromMessage(QStringView message);

    // A stop the user did not ask for: what ended the tunnel.
    bool isForeignStop() const { return kind == Kind::stopped && stopReason != kUserStopReason; }
};
