#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// The installation's device identifier ("dev_" and 32 lower-case hex digits), kept in the
// preferences store under "device_install_id_v1".
class DeviceIdStore {
public:
    // The stored id, or a new one that is stored first. Fails (PreferencesException) only when
    // a new id cannot be stored.
    static QCoro::Task<QString> getOrCreate();
};
