#pragma once

#include "navigation/catalog_deep_link_intent.h"
#include "deeplink/catalog_deep_link_resolver.h"

#include <qcoro/qcorotask.h>

class QWidget;

// Carries out a catalogue intent from the main shell: tabs through AppShellService, pages on
// the navigator of context, message bars in its window. What to do is decided by
// CatalogDeepLinkAction; this only puts it on screen.
class CatalogDeepLinkNavigator {
public:
    // Completes only once the user is done with what it opened, so callers can queue the next
    // link behind it. Steps after a wait stop quietly when context is no longer shown. Needs a
    // CatalogScope above context (and a ComparisonScope for compare links).
    static QCoro::Task<> navigate(QWidget *context, CatalogDeepLinkIntentPtr intent);
    // The same over a given resolver (what navigate builds from CatalogScope).
    static QCoro::Task<> navigate(QWidget *context, CatalogDeepLinkIntentPtr intent, CatalogDeepLinkResolver resolver);
};
