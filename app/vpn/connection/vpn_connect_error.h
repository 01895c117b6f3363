#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>
#include <optional>

// A connect failure worded for the VPN screen: what happened and what to do, in Russian. The
// engine's and the core's own words go to the log, never to the screen.
class VpnConnectError {
public:
    // error: the failure; engineLog: the engine wrapper's log lines (none on this platform).
    static QString format(const std::exception &error, const QStringList &engineLog = {});
    // The same for a failure's text form.
    static QString format(const QString &errorText, const QStringList &engineLog = {});
    static QString userMessageFromLogs(const QStringList &lines);
    // A connect that ran out of time, told by what the tunnel wrote: the cause of its failure,
    // else a running tunnel whose probes got no answer, else the time-out itself. Blames the
    // tunnel's rights only when tunvale said they are missing.
    static QString timeoutMessage(const std::optional<QString> &tunnelLog, bool probesUnanswered);
    // Whether text is a connect time-out's.
    static bool isTimeout(const QString &text);

    // For a time-out the tunnel's log says nothing about.
    static const QString kTimeoutText;
    // For a failure whose own text is not written for the user (it goes to the log).
    static const QString kUnknownFailure;
};
