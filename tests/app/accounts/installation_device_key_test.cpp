#include "fakes/memory_preferences_store.h"
#include "test_support.h"

#include "preferences/preferences_store.h"
#include "fakes/fake_secure_storage.h"
#include "secure_storage/keychain_secure_storage.h"
#include "accounts/installation_device_key.h"

#include <QtCore/QDirIterator>
#include <QtCore/QRegularExpression>

namespace {

const QString kKey = QStringLiteral("install_device_key_v1");

bool isHexKey(const QString &value) {
    return QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(value).hasMatch();
}

class InstallationDeviceKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        SecureStorage::setInstance(storage);
        PreferencesStore::setInstance(prefs);
    }
    std::shared_ptr<FakeSecureStorage> storage = std::make_shared<FakeSecureStorage>();
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
};

} // namespace

TEST_F(InstallationDeviceKeyTest, CreatedOnceThenReused) {
    const QString key = runTask(InstallationDeviceKey::getOrCreate());
    EXPECT_TRUE(isHexKey(key)) << qPrintable(key);
    EXPECT_EQ(storage->values.value(kKey), key);
    EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), key);
    EXPECT_EQ(storage->calls.count(QStringLiteral("write:") + kKey), 1);
    EXPECT_EQ(prefs->writeCount, 0);
}

TEST_F(InstallationDeviceKeyTest, StoredValueCountsByLengthOnly) {
    const struct {
        int length;
        bool kept;
    } cases[] = {{15, false}, {16, true}, {128, true}, {129, false}, {0, false}};
    for (const auto &c : cases) {
        const QString stored(c.length, QLatin1Char('Z'));
        storage->values.insert(kKey, stored);
        const QString key = runTask(InstallationDeviceKey::getOrCreate());
        if (c.kept) {
            EXPECT_EQ(key, stored) << c.length;
        } else {
            EXPECT_TRUE(isHexKey(key)) << c.length;
            EXPECT_EQ(storage->values.value(kKey), key) << c.length;
        }
    }
}

TEST_F(InstallationDeviceKeyTest, LegacyPreferenceMovesOnce) {
    const QString legacy(40, QLatin1Char('7'));
    prefs->setString(kKey, legacy);
    EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), legacy);
    EXPECT_EQ(storage->values.value(kKey), legacy);
    EXPECT_FALSE(prefs->contains(kKey));
    storage->calls.clear();
    EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), legacy);
    EXPECT_EQ(storage->calls, QStringList{QStringLiteral("read:") + kKey});

    // A short legacy value is not moved: a new key is made and the old preference is left.
    storage->values.clear();
    prefs->setString(kKey, QStringLiteral("short"));
    EXPECT_TRUE(isHexKey(runTask(InstallationDeviceKey::getOrCreate())));
}

TEST_F(InstallationDeviceKeyTest, LegacyPreferenceStaysWhenSecureStorageCannotTakeIt) {
    const QString legacy(40, QLatin1Char('7'));
    prefs->setString(kKey, legacy);
    storage->failWrites = true;
    EXPECT_THROW(runTask(InstallationDeviceKey::getOrCreate()), SecureStorageException);
    EXPECT_EQ(prefs->getString(kKey), legacy);
}

TEST_F(InstallationDeviceKeyTest, RotateReplacesTheKey) {
    const QString first = runTask(InstallationDeviceKey::getOrCreate());
    const QString rotated = runTask(InstallationDeviceKey::rotate());
    EXPECT_TRUE(isHexKey(rotated));
    EXPECT_NE(rotated, first);
    EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), rotated);
}

TEST_F(InstallationDeviceKeyTest, StorageFailuresPropagate) {
    storage->failReads = true;
    EXPECT_THROW(runTask(InstallationDeviceKey::getOrCreate()), SecureStorageException);
    storage->failReads = false;
    storage->failWrites = true;
    EXPECT_THROW(runTask(InstallationDeviceKey::getOrCreate()), SecureStorageException);
    EXPECT_THROW(runTask(InstallationDeviceKey::rotate()), SecureStorageException);
}

// Without a keyring service the real store fails; it never falls back to a plain file.
TEST(KeychainSecureStorageTest, NoKeyringMeansFailureNotPlainText) {
    TempXdg xdg;
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelora-test-bus");
    KeychainSecureStorage keychain(QStringLiteral("pelora-test"));
    EXPECT_THROW(runTask(keychain.write(kKey, QStringLiteral("secret-value-0123456789"))), SecureStorageException);
    EXPECT_THROW(runTask(keychain.read(kKey)), SecureStorageException);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);

    QDirIterator files(xdg.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("secret-value")) << qPrintable(file.fileName());
    }
}
