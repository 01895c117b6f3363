/*
 * Turns whatever ended a connect into a cause and a sentence for the user, from the exception's
 * type or from the tunnel's log. Log verdicts follow one order: a reported failure first, then a
 * running tunnel without traffic, then the plain fallback.
 */
#include "vpn/connection/vpn_connect_error.h"

#include "data/storage_failure_text.h"
#include "net/failure_cause.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/engine/vpn_engine.h"
#include "utils/app_log.h"
#include "vpn/subscriptions/vpn_manual_input.h"

VpnConnectFailure VpnConnectFailure::fromTunnelLog(const QString &log) {
    VpnConnectFailure failure;
    failure.userText = VpnTunnelLog::diagnosticForUi(log);
    failure.tunnelCause = VpnTunnelLog::failureCause(log);
    if (failure.tunnelCause)
        failure.cause = Cause::tunnelFailed;
    else if (VpnTunnelLog::reportsSuccess(log))
        failure.cause = Cause::noTraffic;
    else
        failure.cause = Cause::notConnected;
    return failure;
}

VpnConnectFailure VpnConnectError::of(const std::exception &error) {
    // Already worded where it was thrown, so it passes through unchanged and unlogged.
    if (const auto *connect = dynamic_cast<const VpnConnectException *>(&error))
        return connect->failure;
    // An exception's own text (a class name, the engine's English) stays in the log; the user
    // reads what its type says.
    qCWarning(lcVpn).noquote() << "VPN connect failed:" << VpnImportText::forLog(describeException(error));
    QString sentence;
    if (const auto *engine = dynamic_cast<const VpnEngineException *>(&error))
        sentence = VpnFailureText::engineFailure(engine->failure);
    // Each source is asked only while the sentence is still empty, from the most specific to the
    // general; kUnknown closes the chain.
    if (sentence.isEmpty())
        sentence = storageFailureText(error);
    if (sentence.isEmpty())
        sentence = failureCauseSentence(failureCauseOf(error));
    return {VpnConnectFailure::Cause::other, sentence.isEmpty() ? VpnFailureText::kUnknown : sentence, std::nullopt};
}

VpnConnectFailure VpnConnectError::ofCaught() {
    try {
        // Rethrows the exception in flight to regain its type. Outside a catch block this would
        // end the process through std::terminate.
        throw;
    } catch (const std::exception &error) {
        return of(error);
    } catch (...) {
        qCWarning(lcVpn) << "VPN connect failed with a non-standard exception";
    }
    return {VpnConnectFailure::Cause::other, VpnFailureText::kUnknown, std::nullopt};
}

QString VpnConnectError::timeoutMessage(const std::optional<QString> &tunnelLog, bool probesUnanswered) {
    if (const auto cause = VpnTunnelLog::failureCause(tunnelLog))
        return VpnTunnelLog::causeText(*cause);
    // Unanswered probes are enough here, even when the log is absent or silent.
    if (probesUnanswered || VpnTunnelLog::reportsSuccess(tunnelLog))
        return VpnFailureText::kNoTraffic;
    return VpnFailureText::kTimeout;
}
