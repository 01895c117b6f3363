#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

// A point in time with microseconds, as the backend's ISO-8601 texts carry it: QDateTime stops at
// milliseconds, and an incremental query ("after") must not ask again for what it already holds.
// An instant is UTC (the text had "Z" or an offset, converted) or local (no zone designator).
class IsoInstant {
public:
    IsoInstant() = default; // invalid
    // microsOfMilli: the microseconds beyond the milliseconds of time, 0..999 (clamped).
    explicit IsoInstant(QDateTime time, int microsOfMilli = 0);

    // "2024-12-31", "2024-12-31T23:30", "2024-12-31 23:30:00.123456Z", "20241231T233000+0300",
    // "2024-12-31T23:30:00,5-05:00": a date, an optional time (minutes, seconds and a fraction
    // optional; digits past the sixth of the fraction are dropped), an optional "Z" or offset
    // (±HH, ±HHMM, ±HH:MM). Zoned texts give UTC, the others local time. None for anything else,
    // out-of-range fields included (month 13, 25 o'clock, 30 February).
    static std::optional<IsoInstant> parse(QStringView text);
    // The current time on AppClock, local.
    static IsoInstant nowLocal();

    bool isValid() const { return mTime.isValid(); }
    bool isUtc() const { return mTime.timeSpec() == Qt::UTC; }
    const QDateTime &dateTime() const { return mTime; }
    int microsOfMilli() const { return mMicros; }
    qint64 microsSinceEpoch() const;
    IsoInstant toUtc() const;

    // In the instant's own zone: "2024-12-31T23:30:00.000" for a local time, with "Z" for UTC;
    // three more digits when the microseconds are not zero. Empty for an invalid instant.
    QString toIsoString() const;
    // The same of the instant converted to UTC: "2024-12-31T20:30:00.123Z", "…00.123456Z".
    QString toUtcIsoString() const;

    // Same instant and same kind of zone.
    bool operator==(const IsoInstant &other) const;
    // Earlier instant first, whatever the zones.
    static bool earlier(const IsoInstant &a, const IsoInstant &b) { return a.microsSinceEpoch() < b.microsSinceEpoch(); }

private:
    QDateTime mTime;
    int mMicros = 0;
};
