#include "catalog/favorites_store.h"
#include "data/app_local_db.h"
#include "data/local_settings_sync.h"
#include "data/storage_failure_text.h"
#include "fakes/memory_preferences_store.h"
#include "net/user_failure_text.h"
#include "preferences/preferences_store.h"
#include "private_files.h"
#include "small_tmpfs.h"
#include "test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

class NoCloudPush : public LocalSettingsSync {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override { co_return; }
    void scheduleUserCloudPush() override {}
};

// The exception a write on store throws now, or none.
std::optional<PreferencesException> refusedWrite(QSettingsPreferencesStore &store) {
    try {
        store.setString(QStringLiteral("later"), QStringLiteral("y"));
    } catch (const PreferencesException &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// A preferences file on a full or read-only file system: the write is refused with its cause,
// which is what the user reads (an import says so instead of blaming the link), and the file
// keeps what it held.
TEST(StorageFailureTest, APreferencesWriteTheDiskRefusesNamesTheCauseAndKeepsTheFile) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        TempXdg xdg;
        SmallTmpfs disk(xdg.configHome());
        if (!disk.ok())
            PELORA_SKIP_PRIVILEGED() << qPrintable(disk.error());
        const QString path = xdg.configHome() + QStringLiteral("/ThePelora/preferences.ini");
        {
            QSettingsPreferencesStore store(path);
            store.setString(QStringLiteral("kept"), QStringLiteral("old"));
            ASSERT_TRUE(store.flush());
            ASSERT_TRUE(readOnly ? disk.makeReadOnly() : disk.fill());
            store.setString(QStringLiteral("kept"), QStringLiteral("new"));
            EXPECT_FALSE(store.flush());
            const auto refused = refusedWrite(store);
            ASSERT_TRUE(refused);
            // A read-only mount is no question of the folder's permissions.
            const QString expected = readOnly ? StorageFailureTexts::kReadOnly : StorageFailureTexts::kNoSpace;
            EXPECT_EQ(storageFailureText(*refused), expected);
            EXPECT_EQ(userFailureText(*refused, QStringLiteral("Проверьте ссылку.")), expected);
        }
        // The file itself (QSettings keeps its own copy of a file it read in the process).
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray held = file.readAll();
        EXPECT_TRUE(held.contains("old")) << held.constData();
        EXPECT_FALSE(held.contains("new")) << held.constData();
    }
}

// The disk has room again: the very next change is taken and kept, not refused once more.
TEST(StorageFailureTest, TheFirstChangeAfterTheDiskRecoversIsTaken) {
    TempXdg xdg;
    SmallTmpfs disk(xdg.configHome());
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.error());
    const QString path = xdg.configHome() + QStringLiteral("/ThePelora/preferences.ini");
    {
        QSettingsPreferencesStore store(path);
        store.setString(QStringLiteral("kept"), QStringLiteral("old"));
        ASSERT_TRUE(store.flush());
        ASSERT_TRUE(disk.fill());
        store.setString(QStringLiteral("kept"), QStringLiteral("new"));
        EXPECT_FALSE(store.flush());
        ASSERT_TRUE(QFile::remove(xdg.configHome() + QStringLiteral("/.filler")));
        EXPECT_EQ(refusedWrite(store), std::nullopt);
        EXPECT_TRUE(store.flush());
    }
    QSettingsPreferencesStore reread(path);
    EXPECT_EQ(reread.getString(QStringLiteral("later")), QStringLiteral("y"));
}

// A favourite toggled on a full data folder: the database refuses, the user reads why, and the
// favourites stay as they were.
TEST(StorageFailureTest, AFavouriteOnAFullDiskNamesTheCauseAndChangesNothing) {
    TempXdg xdg;
    const auto prefs = MemoryPreferencesStore::install();
    LocalSettingsSync::setInstance(std::make_shared<NoCloudPush>());
    SmallTmpfs disk(xdg.dataHome(), 1024);
    if (!disk.ok())
        PELORA_SKIP_PRIVILEGED() << qPrintable(disk.error());
    FavoritesStore store;
    runTask(store.toggleProvider(QStringLiteral("a")));
    ASSERT_TRUE(disk.fill());
    try {
        for (int i = 0; i < 50; ++i) // until no page of the file has room left
            runTask(store.toggleProvider(QStringLiteral("p%1-").arg(i) + QString(200, QLatin1Char('x'))));
        ADD_FAILURE() << "the full disk took every write";
    } catch (const LocalDbException &e) {
        EXPECT_EQ(storageFailureText(e), StorageFailureTexts::kNoSpace) << qPrintable(e.message());
    }
    EXPECT_TRUE(runTask(store.getProviderIds()).contains(QStringLiteral("a")));
}

// An atomic replace on a full or read-only disk (the session, the tunnel configuration, the
// remote-config cache and pictures go through it): refused, the old file whole, the cause
// known. A write small enough to sit in a buffer until the flush is the case that once
// renamed an empty file over the good one.
TEST(StorageFailureTest, AReplaceTheDiskRefusesKeepsTheOldFile) {
    struct Case {
        const char *name;
        bool readOnly;
        qsizetype bytes;
    };
    const Case cases[] = {
        {"full, a small write held in a buffer", false, 100},
        {"full, a write larger than any buffer", false, 256 * 1024},
        {"read-only", true, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempXdg xdg;
        SmallTmpfs disk(xdg.dataHome());
        if (!disk.ok())
            PELORA_SKIP_PRIVILEGED() << qPrintable(disk.error());
        const QString path = xdg.dataHome() + QStringLiteral("/session.json");
        ASSERT_TRUE(PrivateFiles::writeFile(path, R"({"uid":"kept"})"));
        ASSERT_TRUE(c.readOnly ? disk.makeReadOnly() : disk.fill());
        QString error;
        EXPECT_FALSE(PrivateFiles::writeFile(path, QByteArray(c.bytes, 'n'), &error));
        EXPECT_FALSE(error.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(R"({"uid":"kept"})"));
        EXPECT_EQ(PrivateFiles::diagnoseWriteFailure(path),
                  c.readOnly ? PrivateFiles::WriteFailure::readOnly : PrivateFiles::WriteFailure::noSpace);
        EXPECT_EQ(QDir(xdg.dataHome()).entryList(QDir::Files), QStringList{QStringLiteral("session.json")})
            << "no temporary file is left behind";
    }
}
