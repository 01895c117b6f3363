/*
 * Registers the route that opens a new AddReviewScreen for the provider and tariff ids carried by
 * an AddReviewRequest.
 */
#include "reviews/reviews_routes.h"
#include "reviews/screens/add_review_screen.h"
#include "widgets/kit/navigation/route_table.h"

PELORA_REGISTER_ROUTES(reviews) {
    RouteTable::add(ReviewRoutes::kAddReview, [](const AddReviewRequest &request) -> QWidget * {
        return new AddReviewScreen(request.providerId, request.tariffId);
    });
}
