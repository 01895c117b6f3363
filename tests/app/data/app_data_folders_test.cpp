/*
 * Checks that the application's data, config and cache folders and the files in them are open to
 * their owner alone. The first test creates everything anew under a permissive umask and reads the
 * modes back. The second builds an older install with wide modes, runs the tightening once and
 * compares each path, including some that must stay as they were. Paths lie below the fixture's
 * temporary XDG folders, and the database has to be closed before its file is prepared by hand.
 */
#include "app/data/db_test_fixture.h"
#include "data/app_data_folders.h"
#include "private_files.h"
#include "vpn_app_group.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

namespace {

// Unlike the mode given when a file is created, chmod's is not reduced by the umask, so the files
// start with exactly these bits. A failed assertion leaves only this helper, not the calling test.
void setMode(const QString &path, int mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0) << path.toStdString();
}

// The mode is set after the file is closed, so even a 0400 file can be filled first.
void writeWithMode(const QString &path, int mode) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
    f.close();
    setMode(path, mode);
}

} // namespace

// The umask most desktops run with would leave every new file readable by all.
TEST_F(DbTest, NewDataFilesArePrivateUnderUmask022) {
    // With this mask a plain create gives 0644 for files and 0755 for folders, so the 0600 and
    // 0700 expected below have to come from the application.
    ScopedUmask mask(022);
    const QString data = xdg.dataHome() + QStringLiteral("/ThePelora");
    const QString config = xdg.configHome() + QStringLiteral("/ThePelora");

    QSqlDatabase db = openDb();
    int journalMode = -1;
    runInTransaction(db, [&] {
        kvWrite(db, QStringLiteral("probe"), QStringLiteral("1"));
        // The rollback journal exists only while the transaction is open, so its mode has to be
        // read in here. If the body never ran, the -1 would fail the check.
        journalMode = fileMode(AppLocalDb::databasePath() + QStringLiteral("-journal"));
    });
    EXPECT_EQ(journalMode, 0600);
    EXPECT_EQ(fileMode(AppLocalDb::databasePath()), 0600);
    EXPECT_EQ(fileMode(data), 0700);

    QSettingsPreferencesStore prefsFile;
    prefsFile.setString(QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(prefsFile.flush());
    prefsFile.setString(QStringLiteral("k"), QStringLiteral("w")); // a replace keeps the mode
    EXPECT_EQ(prefsFile.getString(QStringLiteral("k")), QStringLiteral("w"));
    ASSERT_TRUE(prefsFile.flush());
    EXPECT_EQ(fileMode(config + QStringLiteral("/preferences.ini")), 0600);
    EXPECT_EQ(fileMode(config), 0700);

    const QString container = VpnAppGroup::containerPath();
    ASSERT_FALSE(container.isEmpty());
    ASSERT_TRUE(PrivateFiles::writeFile(container + QStringLiteral("/vpn_active_config.json"), "{}"));
    EXPECT_EQ(fileMode(container), 0700);
    EXPECT_EQ(fileMode(container + QStringLiteral("/vpn_active_config.json")), 0600);
}

TEST_F(DbTest, ExistingInstallIsTightenedAndNothingElse) {
    const QString data = xdg.dataHome() + QStringLiteral("/ThePelora");
    const QString config = xdg.configHome() + QStringLiteral("/ThePelora");
    const QString cache = xdg.cacheHome() + QStringLiteral("/ThePelora");
    const QString outside = xdg.dataHome() + QStringLiteral("/Other/shared.txt");
    // A database of an earlier version, made with the umask's mode.
    openDb();
    AppLocalDb::resetForTesting();
    setMode(AppLocalDb::databasePath(), 0644);
    QStringList files{
        data + QStringLiteral("/thepelora.db-journal"),
        data + QStringLiteral("/thepelora.db-wal"),
        data + QStringLiteral("/remote_config.json"),
        data + QStringLiteral("/ThePeloraVPN/auth/session.json"),
        data + QStringLiteral("/group.com.vanter.thepelora/vpn_active_config.json"),
        data + QStringLiteral("/group.com.vanter.thepelora/xray_geo/geoip.dat"),
        config + QStringLiteral("/preferences.ini"),
        cache + QStringLiteral("/.hidden/entry"),
    };
    for (const QString &f : files)
        writeWithMode(f, 0644);
    // Added only after the loop, which would have overwritten the database with "data"; its mode
    // was already set above.
    files << AppLocalDb::databasePath();
    // Tightening only takes bits away: 0644 loses those of group and others and becomes 0600,
    // while 0400 has none to lose.
    writeWithMode(data + QStringLiteral("/kept-read-only"), 0400);
    writeWithMode(outside, 0644);
    // chmod follows symbolic links, so a walk that treated this one as a plain file would change
    // the target outside.
    ASSERT_TRUE(QFile::link(outside, data + QStringLiteral("/link-out")));
    const QStringList folders{data,
                              data + QStringLiteral("/ThePeloraVPN"),
                              data + QStringLiteral("/ThePeloraVPN/auth"),
                              data + QStringLiteral("/group.com.vanter.thepelora"),
                              data + QStringLiteral("/group.com.vanter.thepelora/xray_geo"),
                              config,
                              cache,
                              cache + QStringLiteral("/.hidden")};
    // Set last, because creating the files also creates their folders, with modes that depend on
    // the umask.
    for (const QString &d : folders + QStringList{xdg.dataHome(), QFileInfo(outside).absolutePath()})
        setMode(d, 0755);

    EXPECT_EQ(AppDataFolders::paths(), (QStringList{data, config, cache}));
    AppDataFolders::tightenExisting();

    for (const QString &f : files)
        EXPECT_EQ(fileMode(f), 0600) << f.toStdString();
    for (const QString &d : folders)
        EXPECT_EQ(fileMode(d), 0700) << d.toStdString();
    EXPECT_EQ(fileMode(data + QStringLiteral("/kept-read-only")), 0400); // never widened
    // A link is not followed out of the application's folders, nor is a folder beside them touched.
    EXPECT_EQ(fileMode(outside), 0644);
    EXPECT_EQ(fileMode(QFileInfo(outside).absolutePath()), 0755);
    EXPECT_EQ(fileMode(xdg.dataHome()), 0755);

    // The tightened install opens as before.
    EXPECT_EQ(rows(QStringLiteral("PRAGMA user_version")), QStringList{QStringLiteral("2")});
}
