#pragma once

#include "utils/named_route.h"

#include <QtCore/QString>

#include <optional>

// What the add-review page is opened for: a provider, or one of its tariffs.
struct AddReviewRequest {
    QString providerId;
    std::optional<QString> tariffId;
};

// Pages of the reviews area that other areas open; the area registers them in
// reviews/screens/reviews_route_table.cpp.
namespace ReviewRoutes {

// AddReviewScreen: closes with true after a review was published, with no value otherwise.
inline constexpr NamedRoute<AddReviewRequest> kAddReview{"/add-review"};

} // namespace ReviewRoutes
