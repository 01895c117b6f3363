/*
 * Registers the document page for its shell route: the link "terms" opens the terms of service,
 * any other link the privacy document.
 */
#include "legal/screens/legal_document_screen.h"
#include "navigation/shell_routes.h"
#include "widgets/kit/navigation/route_table.h"

PELORA_REGISTER_ROUTES(legal) {
    RouteTable::add(ShellRoutes::kLegalDocument, [](const QString &link) -> QWidget * {
        return new LegalDocumentScreen(link == QLatin1String("terms") ? LegalDocumentKind::termsOfService
                                                                      : LegalDocumentKind::privacy);
    });
}
