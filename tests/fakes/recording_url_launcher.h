#pragma once

#include "url_launcher/url_launcher.h"

#include <QtCore/QList>
#include <QtCore/QQueue>

// The URL launcher of tests: nothing ever leaves the process. Every URL handed to it is
// recorded; each is answered from the queued answers, then with defaultAnswer.
class RecordingUrlLauncher : public UrlLauncher {
public:
    bool openUrl(const QUrl &url) override;

    // The launcher registered for this test (the test main registers a fresh one).
    static RecordingUrlLauncher &installed();

    // true: the system opened it; false: no handler took it.
    void setNextAnswer(bool opened) { mAnswers.enqueue(opened); }
    QList<QUrl> urls() const { return mUrls; }
    void clear() { mUrls.clear(); }

    bool defaultAnswer = true;

private:
    QList<QUrl> mUrls;
    QQueue<bool> mAnswers;
};
