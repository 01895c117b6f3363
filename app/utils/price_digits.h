#pragma once

#include <QtCore/QStringView>

#include <optional>

// Prices reach us as display texts ("от ₽1 990/мес"). Every place that needs the number reads
// it the same way: the ASCII digits 0–9 of the text, in order, as one decimal integer. Nullopt
// when the text holds no digit or the digits do not fit a signed 64-bit integer.
std::optional<qint64> priceDigitsValue(QStringView text);
