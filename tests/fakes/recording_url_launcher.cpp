/*
 * Records each URL, then takes the oldest queued answer or the default; installed() throws when
 * another launcher type is registered.
 */
#include "fakes/recording_url_launcher.h"

#include <stdexcept>

bool RecordingUrlLauncher::openUrl(const QUrl &url) {
    mUrls.append(url);
    return mAnswers.isEmpty() ? defaultAnswer : mAnswers.dequeue();
}

RecordingUrlLauncher &RecordingUrlLauncher::installed() {
    auto *launcher = dynamic_cast<RecordingUrlLauncher *>(&UrlLauncher::instance());
    if (!launcher)
        throw std::logic_error("the registered URL launcher is not the recording one");
    return *launcher;
}
