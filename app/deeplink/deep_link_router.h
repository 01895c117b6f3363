#pragma once

#include "navigation/catalog_deep_link_intent.h"

#include <QtCore/QUrl>

// Turns a catalogue link (app scheme "thepelora://catalog/..." or a web link
// "https://<site>/l/...") into its intent; how query and path are decoded is told in
// deep_link_query.h.
class DeepLinkRouter {
public:
    // The intent, or nullptr when the link is no catalogue link or is refused (linkRefusal():
    // too long, or a control character).
    static CatalogDeepLinkIntentPtr parse(const QUrl &link);
};
