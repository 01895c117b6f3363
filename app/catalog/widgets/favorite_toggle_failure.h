#pragma once

#include <QtCore/QString>

#include <exception>

class QWidget;

// A favourite that could not be saved: the heart keeps what the store holds, and the user reads
// why in the message bar (no space on the disk, no permission, ...).
QString favoriteToggleFailureText(const std::exception &error);
void showFavoriteToggleFailure(QWidget *context, const std::exception &error);
