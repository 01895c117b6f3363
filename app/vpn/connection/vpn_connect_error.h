#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>

// A connect failure worded for the VPN screen. The tunnel here is the tunvale helper, which
// needs CAP_NET_ADMIN; the texts point there where the failure is about the tunnel itself.
class VpnConnectError {
public:
    // error: the failure; engineLog: the engine wrapper's log lines (none on this platform).
    static QString format(const std::exception &error, const QStringList &engineLog = {});
    // The same for a failure's text form.
    static QString format(const QString &errorText, const QStringList &engineLog = {});
    static QString userMessageFromLogs(const QStringList &lines);
    // A failure of the tunnel helper's activation, by the code after "error ".
    static QString sysextMessage(const QString &text);

    // Appended to a connect time-out; also how a text that carries it already is told.
    static const QString kTunnelAdvice;
    // For a failure whose own text is not written for the user (it goes to the log).
    static const QString kUnknownFailure;
};
