#pragma once

#include "catalog/catalog_models.h"

#include <qcoro/qcorotask.h>

class QWidget;

// Shares a catalogue page through the share sheet on the navigator of context (ModalAnswers
// name "share_sheet"): the text of CatalogShareText, the provider's or tariff's name as the
// subject. Completes when the sheet is done (at once when context has gone meanwhile); the
// sheet reports its own failures.
class CatalogShare {
public:
    static QCoro::Task<> shareProvider(QWidget *context, CatalogProvider provider);
    static QCoro::Task<> shareTariff(QWidget *context, CatalogProvider provider, CatalogTariff tariff);
};
