/*
 * Returns the stored install id, or makes one and stores it when none is stored or the stored one
 * is empty.
 */
#include "services/device_id_store.h"

#include "preferences/preferences_store.h"

#include <QtCore/QRandomGenerator>

namespace {
const QString kKey = QStringLiteral("device_install_id_v1");
}

QCoro::Task<QString> DeviceIdStore::getOrCreate() {
    auto &prefs = PreferencesStore::instance();
    if (const auto stored = prefs.getString(kKey); stored && !stored->isEmpty())
        co_return *stored;

    QByteArray bytes(16, Qt::Uninitialized);
    // Four 32-bit words fill all 16 bytes, giving 32 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QString id = QStringLiteral("dev_") + QString::fromLatin1(bytes.toHex());
    prefs.setString(kKey, id);
    co_return id;
}
