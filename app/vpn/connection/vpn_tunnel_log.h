#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// Judgements of the tunnel's log (the lines tunvale writes to the app-group container, read
// through the engine). They match the tunnel's fixed phrases in lower case; a missing log is
// passed as none and counts as no log.
namespace VpnTunnelLog {

// The log split at line feeds, each line trimmed, empty lines dropped.
QStringList lines(const QString &log);
// A line without its leading "[time stamp]" and the blanks after it, trimmed.
QString messageOf(const QString &line);
// Lines that say nothing about success or failure: the start line, the user's own stop (reason
// 1) and the geo files' progress.
bool isBenign(const QString &line);
// The number after the first "reason=", or none.
std::optional<int> stopReason(const QString &line);

// The tunnel wrote its success line.
bool reportsSuccess(const std::optional<QString> &log);
// The last line that is not benign reports a failure.
bool reportsFailure(const std::optional<QString> &log);
// The line of the log worth showing the user (never empty for a non-empty log).
QString diagnosticForUi(const QString &log);
// Advice on setting up the tunnel from the log and the system's VPN state (upper-case), or none.
std::optional<QString> setupHint(const std::optional<QString> &log, const QString &systemVpnState);

// The engine wrapper's log lines, summed up in a few words.
QString hintFromLogs(const QStringList &lines);
// Writes a non-empty hint to "Vpn" and the first lines about the tunnel to "Vpn/native".
void logConnectFailure(const QStringList &lines, const QString &hint);

// Lines logConnectFailure copies, at most.
constexpr int kConnectFailureLogLines = 24;
// The longest diagnostic shown before it is cut.
constexpr int kDiagnosticMaxChars = 200;

} // namespace VpnTunnelLog
