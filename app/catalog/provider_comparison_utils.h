#pragma once

#include "catalog/catalog_models.h"

#include <optional>

// Comparable numbers derived from a catalogue provider (comparison rows, similar providers,
// the countries highlight chip).

// The digits of priceFromLabel as whole roubles ("от ₽199/мес" → 199, "₽2.5" → 25); nullopt
// when the label has no digit or the number does not fit 64 bits.
std::optional<qint64> providerPriceFromRubles(const CatalogProvider &provider);

// The number of catalogCountryLabels; without them the non-blank pieces of geo split at "," and
// ";" (0 when geo is blank).
int providerCountryCount(const CatalogProvider &provider);

// The largest speedMbps among the provider's tariffs; 0 without tariffs.
qint64 providerMaxSpeedMbps(const CatalogProvider &provider);

// "безлимит" in any case, blanks around it ignored.
bool isUnlimitedDevices(const QString &devices);

// A devices label as a number to compare: comparableUnlimitedDevices for "безлимит" (any case,
// blanks around it ignored), else the trimmed label read as a decimal integer, else 0.
inline constexpr qint64 comparableUnlimitedDevices = 1048576;
qint64 comparableDeviceCount(const QString &devicesLabel);
