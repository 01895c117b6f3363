/*
 * Encodes protobuf wire format by hand and gives the geo tests their file, environment and log
 * helpers. The builders work from the inside out: numbers and keys first, then fields, then
 * records, entries and the list. They don't check their arguments, which lets tests build broken
 * input with the same functions.
 */
#include "geo_test_support.h"

#include "vpn_app_group.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace GeoWire {

QByteArray varint(quint64 value) {
    QByteArray out;
    // The body runs at least once, so 0 still gives one byte. For 300 the first round writes 2c
    // with the continuation bit, ac, and the second writes 02.
    do {
        const auto low = char(value & 0x7f);
        value >>= 7;
        out.append(value ? char(low | 0x80) : low);
    } while (value);
    return out;
}

QByteArray key(quint64 field, quint64 wireType) {
    // The wire type fills the low three bits: field 1 with wire type 2 gives 0a.
    return varint(field << 3 | wireType);
}

QByteArray bytesField(quint64 field, const QByteArray &payload) {
    return key(field, 2) + varint(quint64(payload.size())) + payload;
}

QByteArray varintField(quint64 field, quint64 value) {
    return key(field, 0) + varint(value);
}

QByteArray domain(const QByteArray &value, std::optional<quint64> type) {
    QByteArray record;
    // Tests for presence, not for zero: type 0 is written out as 08 00, while no type writes
    // nothing.
    if (type)
        record += varintField(1, *type);
    return record + bytesField(2, value);
}

QByteArray site(const QByteArray &code, const QList<QByteArray> &records) {
    QByteArray entry = bytesField(1, code);
    for (const QByteArray &record : records)
        entry += bytesField(2, record);
    return entry;
}

QByteArray list(const QList<QByteArray> &sites) {
    QByteArray out;
    for (const QByteArray &entry : sites)
        out += bytesField(1, entry);
    return out;
}

} // namespace GeoWire

// Keeps only the pointer to the name, so the string must outlive this object.
ScopedGeoEnv::ScopedGeoEnv(const char *name, const QByteArray &value) : mName(name) {
    // Tells an unset variable from one set to an empty value, so the destructor can restore either
    // state.
    if (qEnvironmentVariableIsSet(name))
        mOld = qgetenv(name);
    qputenv(name, value);
}

ScopedGeoEnv::~ScopedGeoEnv() {
    if (mOld)
        qputenv(mName, *mOld);
    else
        qunsetenv(mName);
}

void writeGeoFileOfSize(const QString &path, qint64 size) {
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test runs on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    if (size > (1 << 20)) {
        // The bytes added by resize are zero, not 'g', so tests should rely only on the size of
        // such files.
        ASSERT_TRUE(file.resize(size));
        return;
    }
    ASSERT_EQ(file.write(QByteArray(size, 'g')), size);
}

void writeGeoFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray readGeoFile(const QString &path) {
    QFile file(path);
    // A file that can't be opened reads as empty, so use QFile::exists to check that one is
    // missing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList tunnelLogMessages() {
    const QString container = VpnAppGroup::containerPath();
    QStringList messages;
    const QString text = QString::fromUtf8(readGeoFile(container + QLatin1Char('/') + QLatin1String(VpnAppGroup::tunnelLogFileName)));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype stamp = line.indexOf(QLatin1String("] "));
        // "[time] text" becomes "text"; a line without that prefix is kept whole.
        messages.append(line.startsWith(QLatin1Char('[')) && stamp > 0 ? line.mid(stamp + 2) : line);
    }
    return messages;
}

QString containerGeoFolder() {
    const QString folder = VpnAppGroup::containerPath() + QLatin1Char('/') + QLatin1String(VpnAppGroup::geoFolderName);
    QDir().mkpath(folder);
    return folder;
}
