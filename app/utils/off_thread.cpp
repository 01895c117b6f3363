#include "utils/off_thread.h"

QThreadPool &parsingPool() {
    // Two workers: answers rarely overlap, and cores are left for painting. The pool outlives
    // every caller and waits for its last job when the process ends.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        pool.setObjectName(QStringLiteral("parsing"));
        return true;
    }();
    (void)configured;
    return pool;
}
