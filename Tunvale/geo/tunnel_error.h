#pragma once

#include "tunnel_failure.h"

#include <QtCore/QString>

#include <exception>
#include <string>

// An error record of the tunnel process: a domain, an integer code and the description that the
// tunnel log shows after "tunnel failed: ". Start errors of the tunnel use the domain VpnTunnel;
// the geo downloads pass on URL-loading and file-system errors in their own domains, so a caller
// can tell them apart by domain and code. The cause is what the App tells the user; the place that
// fails names it.
class TunnelError : public std::exception {
public:
    static inline const QString vpnTunnelDomain = QStringLiteral("VpnTunnel");
    static inline const QString urlLoadingDomain = QStringLiteral("UrlLoading");
    static inline const QString fileSystemDomain = QStringLiteral("FileSystem");

    TunnelError(QString domain, int code, QString description,
                TunnelFailureCause cause = TunnelFailureCause::other);

    const QString &domain() const { return mDomain; }
    int code() const { return mCode; }
    const QString &description() const { return mDescription; }
    TunnelFailureCause cause() const { return mCause; }
    TunnelFailure failure() const { return {mCause, mDescription}; }
    const char *what() const noexcept override { return mWhat.c_str(); } // the description, UTF-8

    bool is(const QString &domain, int code) const { return mDomain == domain && mCode == code; }

private:
    QString mDomain;
    int mCode;
    QString mDescription;
    TunnelFailureCause mCause;
    std::string mWhat;
};

// Codes of the URL-loading domain that the geo downloads raise.
namespace UrlLoadingError {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int timedOut = -1001;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int httpTooManyRedirects = -1007;
inline constexpr int badServerResponse = -1011;
inline constexpr int dataLengthExceedsMaximum = -1103;
inline constexpr int secureConnectionFailed = -1200;
inline constexpr int cannotCreateFile = -3000;
} // namespace UrlLoadingError

// Codes of the file-system domain.
namespace FileSystemError {
inline constexpr int cannotCreateFolder = 1;
inline constexpr int cannotWriteFile = 2;
} // namespace FileSystemError
