/*
 * Checks on in-memory preferences that the device id is created once, saved and then reused.
 */
#include "memory_prefs_test.h"
#include "test_support.h"

#include "preferences/preferences_store.h"
#include "accounts/device_id_store.h"

#include <QtCore/QRegularExpression>

namespace {

using DeviceIdStoreTest = MemoryPrefsTest;

} // namespace

TEST_F(DeviceIdStoreTest, CreatesOnceAndKeepsIt) {
    const QString id = runTask(DeviceIdStore::getOrCreate());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dev_[0-9a-f]{32}$")).match(id).hasMatch()) << qPrintable(id);
    EXPECT_EQ(prefs->getString(QStringLiteral("device_install_id_v1")), id);
    EXPECT_EQ(runTask(DeviceIdStore::getOrCreate()), id);
    // Two calls, one write: the second call reads the stored id.
    EXPECT_EQ(prefs->writeCount, 1);
}

TEST_F(DeviceIdStoreTest, StoredValueIsReturnedAsItIsAndEmptyOneIsReplaced) {
    // A stored id is not checked against the "dev_" plus 32 hex digits form, so older ids survive.
    prefs->setString(QStringLiteral("device_install_id_v1"), QStringLiteral("legacy-id"));
    EXPECT_EQ(runTask(DeviceIdStore::getOrCreate()), QStringLiteral("legacy-id"));
    prefs->setString(QStringLiteral("device_install_id_v1"), QString());
    EXPECT_TRUE(runTask(DeviceIdStore::getOrCreate()).startsWith(QStringLiteral("dev_")));
}

TEST_F(DeviceIdStoreTest, UnwritableStoreFails) {
    prefs->failWrites = true;
    // An id that cannot be saved is not handed out, since the next start would produce a different
    // one.
    EXPECT_THROW(runTask(DeviceIdStore::getOrCreate()), PreferencesException);
}
