// Fuzz entry for the tunnel's log as the engine hands it over, and for connect failure texts:
// the judgements of the log and the failure a connect is typed with. Besides crashes and
// sanitizer reports, a broken promise is a finding: a log without lines reports nothing, a
// diagnostic is never empty when the log's last line says something, and the typed failure says
// what the diagnostic says, with a tunnel cause exactly when the tunnel failed.

#include "vpn/connection/vpn_connect_error.h"
#include "vpn/connection/vpn_tunnel_log.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void tunnelLogFuzzCheck(bool promise) {
    if (!promise)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString log = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = VpnTunnelLog::lines(log);
    const bool failure = VpnTunnelLog::reportsFailure(log);
    const bool success = VpnTunnelLog::reportsSuccess(log);
    if (lines.isEmpty())
        tunnelLogFuzzCheck(!failure && !success);
    const QString diagnostic = VpnTunnelLog::diagnosticForUi(log);
    // A line that is only a time stamp has an empty message, and may be the one shown.
    if (!lines.isEmpty() && !VpnTunnelLog::messageOf(lines.constLast()).isEmpty())
        tunnelLogFuzzCheck(!diagnostic.isEmpty());

    const VpnConnectFailure typed = VpnConnectFailure::fromTunnelLog(log);
    tunnelLogFuzzCheck(typed.userText == diagnostic);
    tunnelLogFuzzCheck(typed.tunnelCause.has_value() == (typed.cause == VpnConnectFailure::Cause::tunnelFailed));
    return 0;
}
