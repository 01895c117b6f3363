/*
 * Decides whether a URL may leave the application and, if it may, passes it to the platform
 * launcher. launchUrl asks canLaunchUrl first, so both answer by the same scheme and host rules. A
 * refusal, an unanswered open or a std::exception from the launcher ends as a logged warning and
 * false.
 */
#include "widgets/kit/platform/url_launcher.h"

#include "url_launcher/url_launcher.h"
#include "widgets/kit/kit_log.h"

#include <exception>

namespace {

bool launcherIsWebScheme(const QString &scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool launcherAllowsScheme(const QString &scheme, const QStringList &extraSchemes) {
    if (launcherIsWebScheme(scheme))
        return true;
    // canLaunchUrl lowercases the URL's scheme but not the caller's list, so the comparison
    // ignores case and an extra "TG" still matches "tg".
    for (const QString &extra : extraSchemes) {
        if (extra.compare(scheme, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// What the log may show of a URL.
QString launcherLogName(const QUrl &url) {
    if (url.scheme().isEmpty())
        return QStringLiteral("a URL without scheme");
    const QString host = url.host();
    return host.isEmpty() ? url.scheme() + QLatin1Char(':') : url.scheme() + QStringLiteral("://") + host;
}

} // namespace

bool canLaunchUrl(const QUrl &url, const QStringList &extraSchemes) {
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (!launcherAllowsScheme(scheme, extraSchemes))
        return false;
    return !launcherIsWebScheme(scheme) || !url.host().isEmpty();
}

bool launchUrl(const QUrl &url, const QStringList &extraSchemes) {
    if (!canLaunchUrl(url, extraSchemes)) {
        qCWarning(lcKit).noquote() << "url launcher: refused" << (url.isValid() ? launcherLogName(url) : QStringLiteral("an invalid URL"));
        return false;
    }
    try {
        if (UrlLauncher::instance().openUrl(url))
            return true;
        qCWarning(lcKit).noquote() << "url launcher: no handler opened" << launcherLogName(url);
    } catch (const std::exception &e) {
        qCWarning(lcKit).noquote() << "url launcher: opening" << launcherLogName(url) << "failed:" << e.what();
    }
    return false;
}
