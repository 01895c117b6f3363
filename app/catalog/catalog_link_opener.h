#pragma once

#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// Opens a link of the app's own scheme tapped in the catalogue (a banner's). Parsing and applying
// it is the deep-link area's work, which sits above the catalogue: the start-up hands the product's
// opener down (app/startup/app_wiring.cpp); tests may set their own.
class CatalogLinkOpener {
public:
    virtual ~CatalogLinkOpener() = default;

    virtual QCoro::Task<> openLink(QUrl link) = 0;

    static CatalogLinkOpener &instance();
    // nullptr brings back the product's opener.
    static void setInstance(std::shared_ptr<CatalogLinkOpener> opener);
    // The product's opener, which instance() makes while none is set.
    static void provideDefault(std::function<std::shared_ptr<CatalogLinkOpener>()> make);
};
