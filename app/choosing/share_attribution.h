#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

enum class ShareAttributionKind { provider, tariff };

struct ShareAttributionResult {
    QString campaign;
    std::optional<QString> ref;
};

// Campaign and referrer that share links carry.
class ShareAttribution {
public:
    // Always yields a campaign; ref is the override, else the signed-in uid, else the device id
    // (none only when no device id can be had).
    static QCoro::Task<ShareAttributionResult> resolve(ShareAttributionKind kind);
};
