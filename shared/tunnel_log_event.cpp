/*
 * Gives the log lines of a tunnel run their fixed wording and turns a line back into an event. The
 * writers and fromMessage use the same constants. Reading tries the whole-line matches first, then
 * the prefixes, then the two parsers of TunnelFailure; a line nobody claims keeps the kind other.
 */
#include "tunnel_log_event.h"

namespace {

constexpr QStringView kStarted = u"startTunnel";
constexpr QStringView kRunning = u"Xray running OK";
constexpr QStringView kStopped = u"stopTunnel reason=";
constexpr QStringView kGeo = u"geo: ";

// The digits are checked by hand because toInt would also take a sign: "12" gives 12, while "+1"
// and an empty text give none.
std::optional<int> reasonOf(QStringView digits) {
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt; // too many digits: no reason at all
}

} // namespace

QString TunnelLogEvent::startedLine() { return kStarted.toString(); }

QString TunnelLogEvent::runningLine() { return kRunning.toString(); }

QString TunnelLogEvent::stoppedLine(int reason) { return kStopped.toString() + QString::number(reason); }

QString TunnelLogEvent::geoLine(const QString &progress) { return kGeo.toString() + progress; }

TunnelLogEvent TunnelLogEvent::fromMessage(QStringView message) {
    const QStringView text = message.trimmed();
    TunnelLogEvent event;
    if (text == kStarted) {
        event.kind = Kind::started;
    } else if (text == kRunning) {
        event.kind = Kind::running;
    } else if (text.startsWith(kStopped)) {
        event.kind = Kind::stopped;
        // Without a readable reason this is still a stop, and isForeignStop() then holds, since an
        // empty optional differs from 1.
        event.stopReason = reasonOf(text.mid(kStopped.size()));
    } else if (text.startsWith(kGeo)) {
        event.kind = Kind::geo;
    } else if (auto failure = TunnelFailure::fromLogMessage(text)) {
        event.kind = Kind::failure;
        event.failure = std::move(*failure);
    } else if (auto notice = TunnelFailure::fromNoticeLogMessage(text)) {
        event.kind = Kind::notice;
        event.failure = std::move(*notice);
    }
    return event;
}
