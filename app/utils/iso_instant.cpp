/*
 * Converts ISO-8601 text to an instant and back without losing microseconds. A QDateTime holds the
 * time down to the millisecond and a separate count holds the rest; they are joined again for
 * comparing and formatting. Parsing matches one pattern, checks the date, time and offset in turn,
 * and shifts zoned text to UTC, while text without a zone stays local.
 */
#include "utils/iso_instant.h"

#include "utils/app_clock.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <algorithm>

namespace {

// Qt's \d also takes other scripts' digits: spell the ASCII ones.
const QRegularExpression &isoInstantPattern() {
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction, 8 the whole zone, and 9 to 11
    // the offset's sign, hours and minutes. For "Z" group 8 is filled and group 9 is empty. The
    // parser relies on these numbers.
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"                                  // date
        "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"        // time
        "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));                         // zone
    return re;
}

// A group that took no part in the match is empty, so "T23:30" gets 0 seconds.
int isoCapturedInt(const QRegularExpressionMatch &m, int group, int fallback = 0) {
    const QStringView text = m.capturedView(group);
    return text.isEmpty() ? fallback : text.toInt();
}

QString isoTwo(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString isoFormat(const QDateTime &t, int micros, bool utc) {
    const QDate d = t.date();
    const QTime tm = t.time();
    // Years outside 0 to 9999 get a sign and six digits: 12024 becomes "+012024" and -44 becomes
    // "-000044".
    QString year;
    if (d.year() >= 0 && d.year() <= 9999)
        year = QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
    else
        year = (d.year() < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(std::abs(d.year()), 6, 10, QLatin1Char('0'));
    QString out = year + QLatin1Char('-') + isoTwo(d.month()) + QLatin1Char('-') + isoTwo(d.day()) + QLatin1Char('T') +
                  isoTwo(tm.hour()) + QLatin1Char(':') + isoTwo(tm.minute()) + QLatin1Char(':') + isoTwo(tm.second()) +
                  QLatin1Char('.') + QStringLiteral("%1").arg(tm.msec(), 3, 10, QLatin1Char('0'));
    if (micros != 0)
        out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    if (utc)
        out += QLatin1Char('Z');
    return out;
}

} // namespace

IsoInstant::IsoInstant(QDateTime time, int microsOfMilli) : mTime(std::move(time)), mMicros(std::clamp(microsOfMilli, 0, 999)) {
    if (!mTime.isValid())
        mMicros = 0;
}

std::optional<IsoInstant> IsoInstant::parse(QStringView text) {
    const QRegularExpressionMatch m = isoInstantPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.capturedView(1).toInt(), isoCapturedInt(m, 2), isoCapturedInt(m, 3));
    if (!date.isValid())
        return std::nullopt;

    // The first six digits of the fraction: milliseconds, then microseconds.
    int fractionMicros = 0;
    const QStringView fraction = m.capturedView(7);
    // Missing digits count as zeros on the right: "5" becomes 500000, which is 500 ms and 0 µs,
    // while "1234567" becomes 123456, which is 123 ms and 456 µs.
    for (int i = 0; i < 6; ++i)
        fractionMicros = fractionMicros * 10 + (i < fraction.size() ? fraction[i].unicode() - u'0' : 0);
    const QTime time(isoCapturedInt(m, 4), isoCapturedInt(m, 5), isoCapturedInt(m, 6), fractionMicros / 1000);
    if (!time.isValid())
        return std::nullopt;

    if (m.capturedView(8).isEmpty())
        return IsoInstant(QDateTime(date, time, Qt::LocalTime), fractionMicros % 1000);

    int offsetSeconds = 0;
    if (!m.capturedView(9).isEmpty()) {
        const int hours = isoCapturedInt(m, 10);
        const int minutes = isoCapturedInt(m, 11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(9) == u"-" ? -1 : 1);
    }
    // Local time is UTC plus the offset, so the offset is taken away: 23:30 at +0300 has 10800
    // seconds and gives 20:30 UTC.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!utc.isValid())
        return std::nullopt;
    return IsoInstant(utc, fractionMicros % 1000);
}

IsoInstant IsoInstant::nowLocal() { return IsoInstant(QDateTime::fromMSecsSinceEpoch(AppClock::nowMs(), Qt::LocalTime)); }

// The microseconds count forward even before 1970: -1 ms with 400 µs gives -600. An invalid
// instant gives 0, the same as the epoch itself, so earlier() cannot tell the two apart.
qint64 IsoInstant::microsSinceEpoch() const { return mTime.isValid() ? mTime.toMSecsSinceEpoch() * 1000 + mMicros : 0; }

IsoInstant IsoInstant::toUtc() const { return IsoInstant(mTime.toUTC(), mMicros); }

QString IsoInstant::toIsoString() const {
    if (!isValid())
        return {};
    // Only local time is written without a zone; a time of any other kind is converted to UTC
    // first.
    if (mTime.timeSpec() == Qt::LocalTime)
        return isoFormat(mTime, mMicros, false);
    return isoFormat(mTime.toUTC(), mMicros, true);
}

QString IsoInstant::toUtcIsoString() const { return isValid() ? isoFormat(mTime.toUTC(), mMicros, true) : QString(); }

bool IsoInstant::operator==(const IsoInstant &other) const {
    // Two invalid instants are equal, and an invalid one never equals a valid one. The same moment
    // held once as local and once as UTC is unequal, though neither is earlier.
    if (!isValid() || !other.isValid())
        return isValid() == other.isValid();
    return isUtc() == other.isUtc() && microsSinceEpoch() == other.microsSinceEpoch();
}
