#pragma once

#include <QtCore/QString>

// The tunnel core library's text functions: each takes and returns text, every reply being Base64
// of UTF-8 JSON with the envelope "success" and "data". XrayCoreCalls turns them into typed calls.
// One instance drives one core; its calls come from one thread (the tunnel actor's).
class XrayCoreLibrary {
public:
    virtual ~XrayCoreLibrary() = default;

    // The reply's data is {"ports": [...]}, count free local TCP ports.
    virtual QString getFreePorts(qint64 count) = 0;
    // request: Base64 of {"datDir": ..., "configPath": ...}. Returns once the core runs from that
    // file (data: a boolean, may be absent), or failed to.
    virtual QString runXray(const QString &request) = 0;
    virtual QString stopXray() = 0;
    // The reply's data is the core's version text.
    virtual QString xrayVersion() = 0;
};
