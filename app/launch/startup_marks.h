#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtGui/QWindow>

#include <cstdio>
#include <ctime>
#include <set>
#include <string>

// Moments of a start that scripts/bench-startup measures from exec. When PELORA_STARTUP_MARKS
// names a file, the first time each named moment happens its wall-clock time (CLOCK_REALTIME, ns)
// is appended there as "<name> <ns>"; the script noted the same clock just before exec, so the
// figure holds dynamic loading and everything before main. Header-only: the empty-window program
// the script compares against uses it without linking the App.
namespace StartupMarks {

inline void mark(const char *name) {
    static const QByteArray path = qgetenv("PELORA_STARTUP_MARKS");
    static std::set<std::string> done;
    if (path.isEmpty() || !done.insert(name).second)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (FILE *f = std::fopen(path.constData(), "a")) {
        std::fprintf(f, "%s %lld\n", name, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fclose(f);
    }
}

// Marks `name` when `window` is first exposed: the X server has mapped it and its first frame
// is painted in the same turn of the event loop.
inline void markOnFirstExpose(QWindow *window, const char *name) {
    if (!window || qEnvironmentVariableIsEmpty("PELORA_STARTUP_MARKS"))
        return;
    struct Watch : QObject {
        const char *name;
        Watch(QObject *parent, const char *n) : QObject(parent), name(n) {}
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
                mark(name);
                deleteLater();
            }
            return false;
        }
    };
    window->installEventFilter(new Watch(window, name));
}

} // namespace StartupMarks
