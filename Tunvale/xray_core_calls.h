#pragma once

#include "xray_core_library.h"

#include <QtCore/QList>
#include <QtCore/QString>

// Typed calls of the tunnel core library: each builds its request, calls the library, decodes the
// Base64 JSON reply and decides what counts as success. Synchronous, on the caller's thread; no
// state. Failures are thrown: XrayDriverError::invalidResponse carrying the reply text as the
// library returned it, or the JSON reader's and decoder's TunnelErrors.
class XrayCoreCalls {
public:
    XrayCoreCalls() = delete;

    // The ports of "data" as they are (possibly none), whatever "success" says.
    static QList<qint64> getFreePorts(XrayCoreLibrary &library, qint64 count);
    static void run(XrayCoreLibrary &library, const QString &dataDir, const QString &configPath);
    static void stop(XrayCoreLibrary &library);
    static QString xrayVersion(XrayCoreLibrary &library);

    // Strict Base64 (standard alphabet, "=" padding to a multiple of four, nothing else) read as
    // UTF-8; none when either fails.
    static std::optional<QString> decodeReplyText(const QString &reply);
};
