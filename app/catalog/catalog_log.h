#pragma once

#include <QtCore/QLoggingCategory>

// The catalogue's developer log: loads, the offline copy, favourites.
Q_DECLARE_LOGGING_CATEGORY(lcCatalog) // "catalog"
