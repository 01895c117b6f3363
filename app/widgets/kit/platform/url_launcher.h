#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>

// Opening a URL outside the application (the system's browser, a bank's or a messenger's
// application), for every screen. Only http and https leave the application unless the caller
// names more schemes (e.g. {"mailto"}, {"tg"}); a URL of any other scheme is refused and logged,
// never handed to the system. The URL goes to the registered UrlLauncher platform layer: the
// desktop one in the product, RecordingUrlLauncher in tests (it records the URL and answers
// opened or failed, so a test never opens anything).

// Whether launchUrl would hand url to the system: a valid URL of an allowed scheme (http and
// https also need a host).
bool canLaunchUrl(const QUrl &url, const QStringList &extraSchemes = {});

// Hands url to the system; false when it was refused or no handler took it (both logged with
// the scheme and host only: a URL's path and query may hold secrets).
bool launchUrl(const QUrl &url, const QStringList &extraSchemes = {});
