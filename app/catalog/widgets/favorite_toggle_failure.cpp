/*
 * Turns the exception from a failed favourite change into a text for the user and shows it in the
 * message bar as an error.
 */
#include "catalog/widgets/favorite_toggle_failure.h"

#include "net/user_failure_text.h"
#include "widgets/kit/navigation/message_bar.h"

QString favoriteToggleFailureText(const std::exception &error) {
    return userFailureText(error, QStringLiteral("Избранное не изменено. Попробуйте ещё раз."));
}

void showFavoriteToggleFailure(QWidget *context, const std::exception &error) {
    MessageBarOptions options;
    options.error = true;
    MessageBar::show(context, favoriteToggleFailureText(error), options);
}
