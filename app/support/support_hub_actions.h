#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

// One action of the support hub's introduction.
struct SupportHubAction {
    QString id;
    QString title;
    QString subtitle;
    uint icon = 0; // a glyph of the design's icon font

    bool operator==(const SupportHubAction &) const = default;
};

namespace SupportHubActions {

inline constexpr const char *kAskProvider = "ask_provider";
inline constexpr const char *kPurchases = "kp_status";
inline constexpr const char *kCatalogFaq = "catalog_faq";

// "ask_provider", "kp_status", "catalog_faq", in that order.
const QList<SupportHubAction> &defaults();

} // namespace SupportHubActions
