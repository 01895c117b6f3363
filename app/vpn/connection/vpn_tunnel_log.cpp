#include "vpn/connection/vpn_tunnel_log.h"

#include "vpn/connection/vpn_failure_text.h"

#include <QtCore/QRegularExpression>

#include <utility>

namespace {

using Kind = TunnelLogEvent::Kind;

TunnelLogEvent lineEvent(const QString &line) { return TunnelLogEvent::fromMessage(VpnTunnelLog::messageOf(line)); }

// Where the last run begins: its start line, else the log's first line.
qsizetype tunnelLogRunStart(const QStringList &lines) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lineEvent(lines.at(i)).kind == Kind::started)
            return i;
    }
    return 0;
}

// The last line of the last run that decides how the run went: its success, a failure or a stop
// it did not ask for. Progress, notices, the user's own stop and lines of no kind decide nothing.
std::optional<std::pair<QString, TunnelLogEvent>> decisiveEvent(const QStringList &lines) {
    for (qsizetype i = lines.size() - 1, from = tunnelLogRunStart(lines); i >= from; --i) {
        TunnelLogEvent event = lineEvent(lines.at(i));
        if (event.kind == Kind::running || event.kind == Kind::failure || event.isForeignStop())
            return std::make_pair(VpnTunnelLog::messageOf(lines.at(i)), std::move(event));
    }
    return std::nullopt;
}

} // namespace

namespace VpnTunnelLog {

QStringList lines(const QString &log) {
    QStringList out;
    for (const QString &raw : log.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            out.append(line);
    }
    return out;
}

QString messageOf(const QString &line) {
    static const QRegularExpression stamped(QStringLiteral(R"(^\[[^\]]+\]\s*(.*)$)"));
    const auto match = stamped.match(line);
    return (match.hasMatch() ? match.captured(1) : line).trimmed();
}

TunnelLogEvent eventOf(const QString &line) { return lineEvent(line); }

bool reportsSuccess(const std::optional<QString> &log) {
    if (!log)
        return false;
    const QStringList all = lines(*log);
    for (qsizetype i = all.size() - 1, from = tunnelLogRunStart(all); i >= from; --i) {
        if (eventOf(all.at(i)).kind == Kind::running)
            return true;
    }
    return false;
}

bool reportsFailure(const std::optional<QString> &log) {
    if (!log)
        return false;
    const auto decisive = decisiveEvent(lines(*log));
    return decisive && decisive->second.kind != Kind::running;
}

std::optional<FailureCause> failureCause(const std::optional<QString> &log) {
    if (!reportsFailure(log))
        return std::nullopt;
    const QStringList all = lines(*log);
    // Back to the start of the run: a stop line names no cause, the failure before it does.
    for (qsizetype i = all.size() - 1, from = tunnelLogRunStart(all); i >= from; --i) {
        if (const TunnelLogEvent event = eventOf(all.at(i)); event.kind == Kind::failure)
            return event.failure.cause;
    }
    return FailureCause::other;
}

QString causeText(FailureCause cause) { return VpnFailureText::tunnel(cause); }

QList<FailureCause> notices(const std::optional<QString> &log) {
    QList<FailureCause> found;
    if (!log)
        return found;
    const QStringList all = lines(*log);
    // From the run's start line on: an earlier run's notices are not this tunnel's.
    for (qsizetype i = tunnelLogRunStart(all); i < all.size(); ++i) {
        // A code this side does not know reads as "other": no sentence fits it.
        if (const TunnelLogEvent event = eventOf(all.at(i));
            event.kind == Kind::notice && event.failure.cause != FailureCause::other && !found.contains(event.failure.cause))
            found.append(event.failure.cause);
    }
    return found;
}

QString diagnosticForUi(const QString &log) {
    if (const auto cause = failureCause(log))
        return causeText(*cause);
    if (reportsSuccess(log))
        return VpnFailureText::kNoTraffic;
    return causeText(FailureCause::other);
}

QString diagnosticLine(const QString &log) {
    const QStringList all = lines(log);
    if (const auto decisive = decisiveEvent(all); decisive && decisive->second.kind != Kind::running)
        return decisive->first;
    const QString last = all.isEmpty() ? log : messageOf(all.constLast());
    if (last.size() <= kDiagnosticMaxChars)
        return last;
    return last.left(kDiagnosticMaxChars) + QStringLiteral("…");
}

} // namespace VpnTunnelLog
