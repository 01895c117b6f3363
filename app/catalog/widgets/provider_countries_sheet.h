#pragma once

#include "catalog/catalog_models.h"
#include "catalog/countries_by_continent.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The ModalAnswers name of the provider countries sheet.
inline const QString kProviderCountriesSheet = QStringLiteral("provider_countries");

// What the sheet lists for a provider: its display countries grouped by continent; countries
// that no continent knows only when none is known, then as one group "Страны" sorted by UTF-16
// code units. Empty when the provider names no country.
QList<ContinentGroup> providerCountriesSheetGroups(const CatalogProvider &provider);

// A bottom sheet (at most 90 % of the window's height, with a drag handle) titled "Страны
// провайдера" listing each group's title and its countries. The close button plays the dismiss
// haptic, then closes the sheet if it is still open. Completes when the sheet has closed; at once,
// showing nothing, when there is nothing to list.
QCoro::Task<> showProviderCountriesSheet(QWidget *context, CatalogProvider provider);
