#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <ctime>

// The process's local zone set to a TZ value ("MSK-3", "UTC0", "Europe/Moscow") while alive;
// the zone it found (or none) comes back after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *tz) : mOld(qgetenv("TZ")), mHad(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ScopedTimeZone() {
        if (mHad)
            qputenv("TZ", mOld);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    QByteArray mOld;
    bool mHad;
};
