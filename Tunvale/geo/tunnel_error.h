#pragma once

#include "tunnel_failure.h"

#include <QtCore/QString>

#include <exception>
#include <string>

// What failed in a step of the tunnel process: one value for each failure a caller tells apart.
// The code stays inside tunvale; what crosses to the App is the cause (tunnel_failure.h) and the
// description. Where a code means what a cause means, that cause is the code's default.
enum class TunnelErrorCode {
    unexpected,            // an exception that is no TunnelError
    // The start.
    noActiveConfig,        // "Нет конфига VPN в App Group"
    activeConfigNotObject, // "Некорректный JSON конфига"
    startAbandoned,        // a stop came first; never logged
    // The node's configuration.
    configNotJson,         // the JSON reader refused the text
    configTooDense,        // it holds more than a node may
    configRefused,         // the filter refused it (two keys of one object differ only in case)
    noUsableOutbound,      // nothing but freedom, blackhole or dns is left
    invalidXrayConfig,     // "Invalid Xray configuration provided"
    // Files.
    fileNotRead,
    fileNotSaved,
    folderNotCreated,
    // The geo files.
    geoDownloadTimedOut,   // "Таймаут загрузки geo-файлов"
    geoNotLoaded,          // "geo-файлы не загрузились"
    // One download.
    downloadFailed,        // none of the below
    downloadCancelled,
    downloadTimedOut,
    hostNotFound,
    hostUnreachable,
    connectionLost,
    tooManyRedirects,
    badServerResponse,
    downloadTooLarge,
    secureConnectionFailed,
    downloadNotCreated,    // the file to download into could not be made
    // The system, the core and the bridge.
    networkSettingsRefused, // the TUN device, its addresses, routes or name servers
    coreAnswer,             // "Invalid response from Xray: …"
    bridgeSetup,            // "SOCKS5 setup error: …"
    noFreePort,             // "Failed to allocate a free port for SOCKS5 tunnel"
};

// An error of the tunnel process: its code, and the description that the tunnel log shows after
// "tunnel failed: ". The cause is what the App tells the user; the place that fails names it
// where the code's default does not fit.
class TunnelError : public std::exception {
public:
    using Code = TunnelErrorCode;

    TunnelError(Code code, QString description);
    TunnelError(Code code, QString description, TunnelFailureCause cause);

    // configRefused for the configuration's codes that mean it, noUsableOutbound for its own,
    // other for the rest.
    static TunnelFailureCause defaultCause(Code code);

    Code code() const { return mCode; }
    const QString &description() const { return mDescription; }
    TunnelFailureCause cause() const { return mCause; }
    TunnelFailure failure() const { return {mCause, mDescription}; }
    const char *what() const noexcept override { return mWhat.c_str(); } // the description, UTF-8

private:
    Code mCode;
    QString mDescription;
    TunnelFailureCause mCause;
    std::string mWhat;
};
