/*
 * Checks how the installation device key is created, reused, moved out of the preferences, rotated
 * and kept for one run when the keyring fails. The fixture puts in-memory stores behind the static
 * key functions; the tests seed or break those stores, run a task to its end and compare the
 * returned key with what the stores hold. The run's key and the keyring status live outside the
 * fixture, so the loops over keyring failures reset them by hand. The last test drives the real
 * keychain store against a bus that cannot be reached.
 */
#include "fakes/memory_preferences_store.h"
#include "test_support.h"

#include "preferences/preferences_store.h"
#include "fakes/fake_secure_storage.h"
#include "secure_storage/keychain_secure_storage.h"
#include "accounts/installation_device_key.h"
#include "identity/keyring_status.h"
#include "reset_registry.h"

#include <QtCore/QDirIterator>
#include <QtCore/QRegularExpression>

namespace {

const QString kKey = QStringLiteral("install_device_key_v1");

// A generated key is 64 lowercase hex digits. Seeded values such as a run of 'Z' or "short" do not
// match, so where one of those was stored a match shows that a new key was made.
bool isHexKey(const QString &value) {
    return QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(value).hasMatch();
}

class InstallationDeviceKeyTest : public ::testing::Test {
protected:
    // The loops below call this again after replacing storage; without that the key code would go
    // on using the previous object.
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
    // Two calls to getOrCreate and one write: the second call has to find the stored key and leave
    // it alone.
    EXPECT_EQ(storage->calls.count(QStringLiteral("write:") + kKey), 1);
    EXPECT_EQ(prefs->writeCount, 0);
}

TEST_F(InstallationDeviceKeyTest, StoredValueCountsByLengthOnly) {
    const struct {
        // Both ends of the range 16 to 128 are tried from either side. A run of 'Z' is not hex and
        // still counts at length 16, so the content plays no part.
        int length;
        bool kept;
    } cases[] = {{15, false}, {16, true}, {128, true}, {129, false}, {0, false}};
    for (const auto &c : cases) {
        const QString stored(c.length, QLatin1Char('Z'));
        storage->values.insert(kKey, stored);
        // The stored value is swapped directly in the storage each round, so getOrCreate must read
        // it again; a key remembered from the round before would fail here.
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
    // With the log emptied, the second call can be seen to make one read and nothing else.
    storage->calls.clear();
    EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), legacy);
    EXPECT_EQ(storage->calls, QStringList{QStringLiteral("read:") + kKey});

    // A short legacy value is not moved: a new key is made and the old preference is left.
    storage->values.clear();
    prefs->setString(kKey, QStringLiteral("short"));
    EXPECT_TRUE(isHexKey(runTask(InstallationDeviceKey::getOrCreate())));
}

// The keyring cannot take the legacy key: it stays where it was and serves the run.
TEST_F(InstallationDeviceKeyTest, LegacyPreferenceStaysAndServesTheRunWhenSecureStorageCannotTakeIt) {
    const QString legacy(40, QLatin1Char('7'));
    prefs->setString(kKey, legacy);
    storage->failWrites = true;
    EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), legacy);
    // The preference may go only after the keyring has taken the key; removed earlier, the one
    // lasting copy would be lost.
    EXPECT_EQ(prefs->getString(kKey), legacy);
    EXPECT_FALSE(KeyringStatus::instance().isAvailable());
}

TEST_F(InstallationDeviceKeyTest, RotateReplacesTheKey) {
    const QString first = runTask(InstallationDeviceKey::getOrCreate());
    const QString rotated = runTask(InstallationDeviceKey::rotate());
    EXPECT_TRUE(isHexKey(rotated));
    EXPECT_NE(rotated, first);
    EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), rotated);
}

// A keyring that is missing, locked or refuses: one key for the whole run, held in memory only
// (no plain copy in the preferences), moved into the keyring once it answers again.
TEST_F(InstallationDeviceKeyTest, AFailingKeyringKeepsOneKeyForTheRunUntilItAnswers) {
    const struct {
        const char *name;
        bool failReads;
        bool failWrites;
        bool rotateFirst;
    } cases[] = {{"reads fail", true, false, false},
                 {"writes fail", false, true, false},
                 {"a rotation cannot be stored", false, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the new storage is installed and its failure flags are set, so no
        // run-only key or status from the previous case leaks into this one. prefs is not
        // replaced, so its write count covers the cases so far.
        ResetRegistry::resetAll();
        storage = std::make_shared<FakeSecureStorage>();
        SetUp();
        storage->failReads = c.failReads;
        storage->failWrites = c.failWrites;
        const QString key = runTask(c.rotateFirst ? InstallationDeviceKey::rotate() : InstallationDeviceKey::getOrCreate());
        EXPECT_TRUE(isHexKey(key)) << qPrintable(key);
        EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), key);
        EXPECT_FALSE(KeyringStatus::instance().isAvailable());
        EXPECT_TRUE(InstallationDeviceKey::hasRunOnlyKey());
        // Nothing reached the storage, so the equal key on the second call came from memory.
        EXPECT_FALSE(storage->values.contains(kKey));
        EXPECT_EQ(prefs->writeCount, 0) << "no plain copy of the key";
        storage->failReads = storage->failWrites = true;
        // A failed attempt must not drop the held key: the next attempt is expected to store the
        // same one.
        EXPECT_FALSE(runTask(InstallationDeviceKey::storeRunOnlyKey()));

        storage->failReads = storage->failWrites = false;
        EXPECT_TRUE(runTask(InstallationDeviceKey::storeRunOnlyKey()));
        EXPECT_EQ(storage->values.value(kKey), key);
        EXPECT_FALSE(InstallationDeviceKey::hasRunOnlyKey());
        EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), key);
    }
}

// A start with the keyring locked holds a stand-in for the run; once the keyring opens, a key it
// held all along stays (the guest sign-in keeps presenting it), and only a keyring that really
// had none takes the stand-in.
TEST_F(InstallationDeviceKeyTest, AKeyThatCouldNotBeReadIsKeptWhenTheKeyringOpens) {
    const QString stored(64, QLatin1Char('a'));
    const struct {
        const char *name;
        std::optional<QString> held;
        bool standInStored;
    } cases[] = {{"a stored key", stored, false}, {"none stored", std::nullopt, true},
                 {"a stored key too short to count", QStringLiteral("short"), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResetRegistry::resetAll();
        storage = std::make_shared<FakeSecureStorage>();
        SetUp();
        if (c.held)
            storage->values.insert(kKey, *c.held);
        storage->failReads = true;
        const QString standIn = runTask(InstallationDeviceKey::getOrCreate());
        EXPECT_NE(standIn, stored);
        // Reads fail here but writes would succeed. getOrCreate must still not write, because the
        // unread store may hold a key that the write would destroy.
        EXPECT_FALSE(storage->calls.contains(QStringLiteral("write:") + kKey)) << "written while unread";

        storage->failReads = false;
        // The storage is read before anything is stored: a usable key there wins and the run's key
        // is dropped, while an empty slot or the five-character value takes the run's key. The
        // result is true in each case, so it means "settled", not "written".
        EXPECT_TRUE(runTask(InstallationDeviceKey::storeRunOnlyKey()));
        EXPECT_FALSE(InstallationDeviceKey::hasRunOnlyKey());
        const QString expected = c.standInStored ? standIn : stored;
        EXPECT_EQ(storage->values.value(kKey), expected);
        EXPECT_EQ(runTask(InstallationDeviceKey::getOrCreate()), expected);
    }
}

// Without a keyring service the real store fails; it never falls back to a plain file.
TEST(KeychainSecureStorageTest, NoKeyringMeansFailureNotPlainText) {
    TempXdg xdg;
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelora-test-bus");
    KeychainSecureStorage keychain(QStringLiteral("pelora-test"));
    EXPECT_THROW(runTask(keychain.write(kKey, QStringLiteral("secret-value-0123456789"))), SecureStorageException);
    // A read has to throw as well: an empty result would look like "no key stored" and lead to a
    // new key.
    EXPECT_THROW(runTask(keychain.read(kKey)), SecureStorageException);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);

    QDirIterator files(xdg.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("secret-value")) << qPrintable(file.fileName());
    }
}
