/*
 * Passes URLs to QDesktopServices and defines the service slot for UrlLauncher.
 */
#include "url_launcher/url_launcher.h"

#include "service_slot.h"

#include <QtGui/QDesktopServices>

PELORA_DEFINE_SERVICE_SLOT(UrlLauncher)

bool DesktopUrlLauncher::openUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }
