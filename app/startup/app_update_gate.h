#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// What an update screen would need. This application never asks for an update, so the only
// value produced is noUpdate().
struct AppUpdateGateResult {
    bool updateRequired = false;
    QString title;
    QString body;
    QString storeUrl;

    static AppUpdateGateResult noUpdate() { return {}; }
    bool operator==(const AppUpdateGateResult &) const = default;
};

// Refreshes remote configuration while the splash is shown.
class AppUpdateGate {
public:
    static constexpr int kFetchAttempts = 2;
    static constexpr qint64 kRetryDelayMs = 2000;

    // Never fails and never blocks start-up beyond the two fetch attempts.
    static QCoro::Task<AppUpdateGateResult> evaluate(bool firebaseReady);
};
