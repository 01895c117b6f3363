#pragma once

#include <QtCore/QString>

// Russian plural form of a count: one (1, 21, 101), few (2–4, 22–24) or many (0, 5–20, 11–14).
QString russianPlural(qint64 count, const QString &one, const QString &few, const QString &many);

// "5 провайдеров": the count, a blank and the matching form.
QString russianCount(qint64 count, const QString &one, const QString &few, const QString &many);
