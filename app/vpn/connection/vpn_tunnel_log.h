#pragma once

#include "tunnel_failure.h"
#include "tunnel_log_event.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// Judgements of the tunnel's log (the lines tunvale writes to the app-group container, read
// through the engine). A failure's cause is read from its code, never from its wording; a missing
// log is passed as none and counts as no log.
namespace VpnTunnelLog {

// The log split at line feeds, each line trimmed, empty lines dropped.
QStringList lines(const QString &log);
// A line without its leading "[time stamp]" and the blanks after it, trimmed.
QString messageOf(const QString &line);
// What a line tells, read the way tunvale wrote it.
TunnelLogEvent eventOf(const QString &line);

// The last run wrote its success line.
bool reportsSuccess(const std::optional<QString> &log);
// The last run's last line that decides anything (its success, a failure, a stop the user did not
// ask for) is a failure or that stop. Progress, notices and the user's own stop decide nothing.
bool reportsFailure(const std::optional<QString> &log);
// Why a tunnel failed: the cause tunvale (or the engine for it) wrote beside its failure line.
using FailureCause = TunnelFailureCause;
// The cause of the run's last failure line, when the log reports a failure (other for a failure
// line without a cause this side knows); none for a log without one (a running tunnel, the
// user's own stop).
std::optional<FailureCause> failureCause(const std::optional<QString> &log);
// What the user reads for a cause: what happened and what to do, in Russian.
QString causeText(FailureCause cause);
// The causes of the notices the last run wrote (what the running tunnel cannot do while it stays
// up), each once, in the order written; a code this side does not know is left out.
QList<FailureCause> notices(const std::optional<QString> &log);

// The sentence for the user about the log (never empty, never the log's own line): the failure's
// cause, else the running tunnel that carries nothing, else that the tunnel did not come up.
QString diagnosticForUi(const QString &log);
// The line of the log diagnosticForUi speaks of, for the log and the diagnostics copy: the failure
// or foreign stop, else the last line (cut at kDiagnosticMaxChars).
QString diagnosticLine(const QString &log);
// The longest diagnostic shown before it is cut.
constexpr int kDiagnosticMaxChars = 200;

} // namespace VpnTunnelLog
