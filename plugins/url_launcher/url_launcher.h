#pragma once

#include <QtCore/QUrl>

#include <memory>

// The platform's handler of URLs outside the application: a web page opens in the system's
// browser, another scheme in the application registered for it. No policy here: the App's
// launchUrl (widgets/kit/platform/url_launcher.h) decides which schemes may leave the application.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Hands url to the system; false when no handler took it.
    virtual bool openUrl(const QUrl &url) = 0;

    static UrlLauncher &instance();
    static void setInstance(std::shared_ptr<UrlLauncher> launcher);
};

// QDesktopServices: xdg-open or the desktop portal.
class DesktopUrlLauncher : public UrlLauncher {
public:
    bool openUrl(const QUrl &url) override;
};
