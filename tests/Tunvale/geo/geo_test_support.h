#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// Builders of the geosite wire format, so each case shows the bytes that make its point.
namespace GeoWire {
QByteArray varint(quint64 value);
QByteArray key(quint64 field, quint64 wireType);
QByteArray bytesField(quint64 field, const QByteArray &payload);
QByteArray varintField(quint64 field, quint64 value);
// A domain record: the type field only when given, then the value.
QByteArray domain(const QByteArray &value, std::optional<quint64> type = std::nullopt);
// A site entry: code first, then the records.
QByteArray site(const QByteArray &code, const QList<QByteArray> &records);
// The whole list.
QByteArray list(const QList<QByteArray> &sites);
} // namespace GeoWire

// An environment variable set while alive, restored after.
class ScopedGeoEnv {
public:
    ScopedGeoEnv(const char *name, const QByteArray &value);
    ~ScopedGeoEnv();
    ScopedGeoEnv(const ScopedGeoEnv &) = delete;
    ScopedGeoEnv &operator=(const ScopedGeoEnv &) = delete;

private:
    const char *mName;
    std::optional<QByteArray> mOld;
};

// Writes a file of exactly size bytes (filled with 'g'; sparse above 1 MB).
void writeGeoFileOfSize(const QString &path, qint64 size);
void writeGeoFile(const QString &path, const QByteArray &content);
QByteArray readGeoFile(const QString &path);

// The tunnel log's messages in order, time stamps removed.
QStringList tunnelLogMessages();
// The app-group container's geo folder (created).
QString containerGeoFolder();
