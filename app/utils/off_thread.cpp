#include "utils/off_thread.h"

QThreadPool &parsingPool() {
    // Two workers: answers rarely overlap, and cores are left for painting.
    static WorkerPool pool(2, QStringLiteral("parsing"));
    return pool;
}
