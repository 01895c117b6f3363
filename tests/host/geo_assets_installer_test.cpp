/*
 * Runs the geo file installer from temporary resource folders into a temporary container, then
 * checks the copied bytes and the exact log lines. The fixture ships three files of known size and
 * age; tests change the shipped or the installed side, install again and read the result through
 * installed(). Size and modification time decide about a copy, so files are stamped explicitly
 * where the comparison depends on it. A LogCapture has to exist before the install whose lines it
 * checks.
 */
#include "geo_assets_installer.h"
#include "geo_test_support.h"
#include "test_support.h"
#include "vpn_app_group.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace GeoAssetsInstaller;

namespace {

// setFileTime needs an open file, and ReadWrite opens it without truncating, so the size stays as
// written. A failed ASSERT leaves only this helper; the calling test goes on with the failure
// recorded.
void setGeoFileTime(const QString &path, const QDateTime &time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// A resource folder with the three files under GeoAssets/ and a fresh container.
class GeoAssetsInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mResources.isValid());
        QDir(mResources.path()).mkpath("GeoAssets");
        ship("geoip.dat", QByteArray(1500, 'i'));
        ship("geosite.dat", QByteArray(1200, 's'));
        ship("geosite.categories.txt", "ru: 1\n");
    }

    // The stamp comes after the write, which would otherwise set the current time. Shipping a name
    // again also puts its time back to mShippedAt, so a test that wants a newer file stamps it
    // afterwards.
    void ship(const QString &name, const QByteArray &content, const QString &sub = QStringLiteral("GeoAssets")) {
        writeGeoFile(QDir(mResources.path()).filePath(sub + "/" + name), content);
        setGeoFileTime(QDir(mResources.path()).filePath(sub + "/" + name), mShippedAt);
    }
    QString installed(const QString &name) const {
        return VpnAppGroup::containerPath() + "/xray_geo/" + name;
    }
    QStringList geoLines(const LogCapture &log) const { return log.lines().filter("[GeoAssets]"); }

    TempXdg mXdg;
    QTemporaryDir mResources;
    // Ten days back leaves room for installed files five days older or newer without reaching into
    // the future.
    const QDateTime mShippedAt = QDateTime::currentDateTimeUtc().addDays(-10);
};

} // namespace

TEST_F(GeoAssetsInstallerTest, FirstLaunchCopiesAllThenLaterLaunchesNothing) {
    LogCapture log;
    installBundledGeoIfNeeded(mResources.path());
    EXPECT_EQ(readGeoFile(installed("geoip.dat")), QByteArray(1500, 'i'));
    EXPECT_EQ(readGeoFile(installed("geosite.dat")), QByteArray(1200, 's'));
    EXPECT_EQ(readGeoFile(installed("geosite.categories.txt")), "ru: 1\n");
    EXPECT_EQ(geoLines(log), QStringList{"GeoAssets: [GeoAssets] Installed 3 geo file(s) into App Group"});

    // The second launch finds equal sizes and no newer source, so it copies nothing and logs no
    // summary either.
    log.clear();
    installBundledGeoIfNeeded(mResources.path());
    EXPECT_TRUE(geoLines(log).isEmpty());
}

TEST_F(GeoAssetsInstallerTest, CopyRules) {
    struct Case {
        const char *name;
        QByteArray installedContent; // empty: no installed file
        int installedAgeDays;        // against the shipped file: > 0 older, < 0 newer
        bool copies;
    } cases[] = {
        {"nothing installed", {}, 0, true},
        {"same size, shipped newer", QByteArray(1200, 'o'), 5, true},
        {"same size, shipped older", QByteArray(1200, 'o'), -5, false},
        {"same size, same time", QByteArray(1200, 'o'), 0, false},
        {"other size, installed newer and larger", QByteArray(90000, 'o'), -5, true},
        {"other size, installed smaller", QByteArray(10, 'o'), 0, true},
    };
    const QString shipped = QDir(mResources.path()).filePath("GeoAssets/geosite.dat");
    QTemporaryDir target;
    const QString to = target.filePath("geosite.dat");
    for (const Case &c : cases) {
        QFile::remove(to);
        if (!c.installedContent.isEmpty()) {
            writeGeoFile(to, c.installedContent);
            // A positive age moves the installed time back: 5 gives a file from fifteen days ago
            // against one shipped ten days ago, so the shipped one is newer and is copied at equal
            // size. -5 gives a file from five days ago, which stays.
            setGeoFileTime(to, mShippedAt.addDays(-c.installedAgeDays));
        }
        EXPECT_EQ(shouldCopy(shipped, to, "geosite.dat"), c.copies) << c.name;
        // The name has no part in these decisions: an unrelated one gives the same answer.
        EXPECT_EQ(shouldCopy(shipped, to, "anything.else"), c.copies) << c.name;
    }
    // A source that doesn't exist still yields true, even with a target in place.
    writeGeoFile(to, QByteArray(1200, 'o'));
    EXPECT_TRUE(shouldCopy(target.filePath("not-shipped"), to, "geosite.dat"));
}

TEST_F(GeoAssetsInstallerTest, ReplacesChangedFilesOnly) {
    installBundledGeoIfNeeded(mResources.path());
    // The shipped geosite changes (same size, newer); the installed geoip was changed locally.
    ship("geosite.dat", QByteArray(1200, 'n'));
    // The size stays 1200 bytes, so only the time can cause this copy; a minute ahead of now is
    // later than the installed file, whatever time that one got.
    setGeoFileTime(QDir(mResources.path()).filePath("GeoAssets/geosite.dat"), QDateTime::currentDateTimeUtc().addSecs(60));
    // 5000 bytes against the shipped 1500: the size difference alone brings the bundled content
    // back, though the local file is newer.
    writeGeoFile(installed("geoip.dat"), QByteArray(5000, 'l'));
    LogCapture log;
    installBundledGeoIfNeeded(mResources.path());
    EXPECT_EQ(readGeoFile(installed("geosite.dat")), QByteArray(1200, 'n'));
    EXPECT_EQ(readGeoFile(installed("geoip.dat")), QByteArray(1500, 'i'));
    EXPECT_EQ(geoLines(log), QStringList{"GeoAssets: [GeoAssets] Installed 2 geo file(s) into App Group"});
}

TEST_F(GeoAssetsInstallerTest, FilesAreFoundDirectlyInTheResourceFolderToo) {
    QTemporaryDir flat;
    writeGeoFile(flat.filePath("geoip.dat"), "flat geoip");
    writeGeoFile(flat.filePath("geosite.dat"), "flat geosite");
    EXPECT_EQ(bundledGeoFile("geoip.dat", flat.path()), flat.filePath("geoip.dat"));
    // GeoAssets/ comes first.
    QDir(flat.path()).mkpath("GeoAssets");
    writeGeoFile(flat.filePath("GeoAssets/geoip.dat"), "nested geoip");
    EXPECT_EQ(bundledGeoFile("geoip.dat", flat.path()), flat.filePath("GeoAssets/geoip.dat"));

    LogCapture log;
    installBundledGeoIfNeeded(flat.path());
    EXPECT_EQ(readGeoFile(installed("geoip.dat")), "nested geoip");
    EXPECT_EQ(readGeoFile(installed("geosite.dat")), "flat geosite");
    EXPECT_EQ(geoLines(log),
              (QStringList{"GeoAssets: [GeoAssets] geosite.categories.txt missing in bundle — run scripts/build-geo-assets",
                           "GeoAssets: [GeoAssets] Installed 2 geo file(s) into App Group"}));
}

TEST_F(GeoAssetsInstallerTest, SystemDataFoldersAreTheLastPlaceLookedIn) {
    QTemporaryDir system;
    QDir(system.path()).mkpath("thepelora/GeoAssets");
    writeGeoFile(system.filePath("thepelora/GeoAssets/geoip.dat"), "system geoip");
    ScopedGeoEnv dirs("XDG_DATA_DIRS", system.path().toUtf8());
    QTemporaryDir empty;
    EXPECT_EQ(bundledGeoFile("geoip.dat", empty.path()), system.filePath("thepelora/GeoAssets/geoip.dat"));
    // A file in the given resource folder wins over the system one, and an empty folder path still
    // leads to the system data.
    EXPECT_EQ(bundledGeoFile("geoip.dat", mResources.path()), mResources.filePath("GeoAssets/geoip.dat"));
    EXPECT_EQ(bundledGeoFile("geoip.dat", QString()), system.filePath("thepelora/GeoAssets/geoip.dat"));
}

TEST_F(GeoAssetsInstallerTest, FailuresAreLoggedAndTheRestGoesOn) {
    // A folder where geoip.dat should be can be neither removed nor copied over.
    QDir().mkpath(installed("geoip.dat") + "/occupied");
    LogCapture log;
    installBundledGeoIfNeeded(mResources.path());
    const QStringList lines = geoLines(log);
    // One line for the failed file and one summary, which counts the two files copied and not the
    // three attempted.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("GeoAssets: [GeoAssets] copy geoip.dat failed: ")) << qPrintable(lines[0]);
    EXPECT_EQ(lines[1], "GeoAssets: [GeoAssets] Installed 2 geo file(s) into App Group");
    EXPECT_EQ(readGeoFile(installed("geosite.dat")), QByteArray(1200, 's'));
}

TEST_F(GeoAssetsInstallerTest, NoContainerInstallsNothing) {
    QTemporaryDir home;
    writeGeoFile(home.filePath("file"), "not a folder");
    // The data home is a plain file here, so no folder can be created beneath it for the
    // container.
    ScopedGeoEnv broken("XDG_DATA_HOME", home.filePath("file").toUtf8());
    LogCapture log;
    installBundledGeoIfNeeded(mResources.path());
    EXPECT_EQ(geoLines(log), QStringList{"GeoAssets: [GeoAssets] App Group container unavailable"});
}
