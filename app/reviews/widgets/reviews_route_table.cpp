#include "reviews/reviews_routes.h"
#include "shell/screens/shell_screens.h"
#include "widgets/kit/kit_page_bar.h"
#include "widgets/kit/route_table.h"

#include <QtWidgets/QBoxLayout>

PELORA_REGISTER_ROUTES(reviews) {
    // Stands in for the add-review page until the reviews area registers it: it closes without
    // a value, as a page left without publishing does.
    RouteTable::add(ReviewRoutes::kAddReview, [](const AddReviewRequest &) -> QWidget * {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("AddReviewScreen"));
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new KitPageBar(QStringLiteral("Новый отзыв")));
        column->addWidget(new PlaceholderScreen(QStringLiteral("placeholderBody"), QStringLiteral("Новый отзыв")), 1);
        return page;
    });
}
