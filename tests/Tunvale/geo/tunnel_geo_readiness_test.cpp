/*
 * Checks when the geo files count as ready and what ensureGeoFiles does when they don't. The
 * fixture points both download addresses at a local fake server with good answers, and single
 * tests then replace an answer, an address or a file on disk. Results are read from the geo
 * folder, the tunnel log, the server's counters and the TunnelError that ensureGeoFiles throws.
 */
#include "fake_backend.h"
#include "geo_files_loader.h"
#include "geo_test_support.h"
#include "test_support.h"
#include "tunnel_error.h"
#include "tunnel_geo_support.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

using TunnelGeoSupport::ensureGeoFiles;
using TunnelGeoSupport::geoReady;

namespace {

// Members are destroyed in reverse order, so the two variables are restored before the server and
// mXdg go away. Keep mXdg first when adding members.
class GeoReadinessTest : public ::testing::Test {
protected:
    void SetUp() override {
        mGeoDir = containerGeoFolder();
        // Has to come before the two variables, whose values contain the address of the listening
        // server. That is also why they are optionals filled here and not plain members.
        ASSERT_TRUE(mBackend.listen());
        mGeoIPSource.emplace(GeoFilesLoader::geoIPUrlVariable, (mBackend.baseUrl() + "/geoip.dat").toUtf8());
        mGeoSiteSource.emplace(GeoFilesLoader::geoSiteUrlVariable, (mBackend.baseUrl() + "/geosite.dat").toUtf8());
        // Both sizes lie within the ready limits, and the different letters and lengths show which
        // answer ended up in which file.
        mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::bytes(QByteArray(4000, 'i')));
        mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::bytes(QByteArray(3000, 's')));
    }

    QString geoFile(const char *name) const { return QDir(mGeoDir).filePath(QString::fromUtf8(name)); }

    // The error of ensureGeoFiles; fails the test when it returns normally.
    TunnelError ensureError(quint64 timeoutSeconds) {
        // Catches TunnelError alone; another exception type leaves the helper and fails the test
        // by itself.
        try {
            runTask(ensureGeoFiles(mGeoDir, timeoutSeconds));
        } catch (const TunnelError &error) {
            return error;
        }
        // An ASSERT can't be used in a function that returns a value, so the failure is recorded
        // and a placeholder error returned.
        ADD_FAILURE() << "ensureGeoFiles succeeded";
        return TunnelError(TunnelErrorCode::unexpected, {});
    }

    TempXdg mXdg;
    QString mGeoDir;
    FakeBackend mBackend;
    std::optional<ScopedGeoEnv> mGeoIPSource;
    std::optional<ScopedGeoEnv> mGeoSiteSource;
};

} // namespace

TEST_F(GeoReadinessTest, ReadinessBySizeAlone) {
    // The limits are inclusive: geoip.dat needs at least 1000 bytes and is still accepted at 40
    // million, while geosite.dat must have 1000 to 500000. The files are mere filler, so the
    // content plays no part.
    struct Case {
        qint64 geoip; // -1: missing
        qint64 geosite;
        bool ready;
    } cases[] = {
        {999, 2000, false},     {1000, 2000, true},  {40'000'000, 2000, true}, {2000, 999, false},
        {2000, 1000, true},     {2000, 500000, true}, {2000, 500001, false},   {-1, 2000, false},
        {2000, -1, false},      {-1, -1, false},
    };
    for (const Case &c : cases) {
        // Clears what the previous case left, or -1 would not mean a missing file.
        QFile::remove(geoFile("geoip.dat"));
        QFile::remove(geoFile("geosite.dat"));
        if (c.geoip >= 0)
            writeGeoFileOfSize(geoFile("geoip.dat"), c.geoip);
        if (c.geosite >= 0)
            writeGeoFileOfSize(geoFile("geosite.dat"), c.geosite);
        EXPECT_EQ(geoReady(mGeoDir), c.ready) << "geoip " << c.geoip << ", geosite " << c.geosite;
    }
    EXPECT_FALSE(geoReady(mGeoDir + "/missing-folder"));
}

TEST_F(GeoReadinessTest, ReadyFilesAreNotDownloaded) {
    writeGeoFileOfSize(geoFile("geoip.dat"), 1000);
    writeGeoFileOfSize(geoFile("geosite.dat"), 1000);
    runTask(ensureGeoFiles(mGeoDir, 45));
    EXPECT_EQ(tunnelLogMessages(), QStringList{"geo: already present"});
    EXPECT_EQ(mBackend.requestCount(), 0);
}

TEST_F(GeoReadinessTest, MissingFileFetchesBothAndLogsTheDownload) {
    writeGeoFileOfSize(geoFile("geosite.dat"), 2000); // fine on its own, yet both are fetched
    runTask(ensureGeoFiles(mGeoDir, 45));
    EXPECT_EQ(readGeoFile(geoFile("geoip.dat")), QByteArray(4000, 'i'));
    EXPECT_EQ(readGeoFile(geoFile("geosite.dat")), QByteArray(3000, 's'));
    const QStringList log = tunnelLogMessages();
    // The old geosite.dat was ready, yet it now holds the server's bytes, and the log has one line
    // for the start and one for the end.
    EXPECT_EQ(log, (QStringList{QStringLiteral("geo: downloading geoip.dat + geosite.dat\u2026"), "geo: download OK"}));
    // Counts UTF-8 bytes: 40 ASCII characters and three bytes for the ellipsis.
    EXPECT_EQ(log.value(0).toUtf8().size(), 43);
}

// The time-out decides at once: the transfers are aborted rather than left to run into their own
// 60 s request time-out, and the files already there stay.
TEST_F(GeoReadinessTest, TimeOutAbortsTheTransfersAndKeepsTheFilesThere) {
    // Eleven bytes are too few to be ready, so a download starts although the file exists.
    writeGeoFile(geoFile("geosite.dat"), "old geosite");
    mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::silence());
    mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::silence());
    QElapsedTimer clock;
    clock.start();
    const TunnelError error = ensureError(0);
    // Leaves room for a slow machine but stays far below the 60 s after which the requests would
    // give up by themselves.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(error.code() == TunnelErrorCode::geoDownloadTimedOut);
    EXPECT_EQ(error.description(), QStringLiteral("Таймаут загрузки geo-файлов"));
    EXPECT_EQ(readGeoFile(geoFile("geosite.dat")), "old geosite");
    EXPECT_FALSE(QFile::exists(geoFile("geoip.dat")));
    // Hidden files are listed too, so a partial download left under a dot name would be noticed.
    EXPECT_EQ(QDir(mGeoDir).entryList(QDir::Files | QDir::Hidden), QStringList{"geosite.dat"});
    EXPECT_EQ(tunnelLogMessages(), QStringList{QStringLiteral("geo: downloading geoip.dat + geosite.dat\u2026")});
    // The server may notice the closed connections a little later, hence the wait instead of a
    // direct check.
    EXPECT_TRUE(waitUntil([&] { return mBackend.openConnections() == 0; }));
}

TEST_F(GeoReadinessTest, DownloadThatEndsFirstWinsOverTheTimer) {
    // One failed file is enough to fail the whole call, though geosite.dat is still served
    // properly.
    mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::empty(404));
    const TunnelError failed = ensureError(45);
    EXPECT_TRUE(failed.code() == TunnelErrorCode::badServerResponse) << failed.what();

    // Listening once and closing again yields a port on which nothing answers, so connections to
    // it are refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QByteArray refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()).toUtf8();
    closed.close();
    // These save the fixture's addresses and put them back when the test body ends, before the
    // fixture restores the outer values.
    ScopedGeoEnv noIP(GeoFilesLoader::geoIPUrlVariable, refused);
    ScopedGeoEnv noSite(GeoFilesLoader::geoSiteUrlVariable, refused);
    const TunnelError offline = ensureError(45);
    EXPECT_TRUE(offline.code() == TunnelErrorCode::hostUnreachable) << offline.what();
}

TEST_F(GeoReadinessTest, DownloadedFilesThatAreStillNotReadyFailWith31) {
    // One byte above the limit: the transfer itself succeeds, and only the readiness check after
    // it fails.
    mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::bytes(QByteArray(500001, 's')));
    const TunnelError error = ensureError(45);
    EXPECT_TRUE(error.code() == TunnelErrorCode::geoNotLoaded);
    EXPECT_EQ(error.description(), QStringLiteral("geo-файлы не загрузились"));
    EXPECT_EQ(QFileInfo(geoFile("geosite.dat")).size(), 500001); // stays for the next start to remove
    // Only the line for the start is there; "download OK" is not logged when the files turn out
    // not to be ready.
    EXPECT_EQ(tunnelLogMessages().size(), 1);
}

TEST_F(GeoReadinessTest, FolderErrorPassesThrough) {
    // A regular file in the middle of the path keeps the folder below it from being created.
    // Changing mGeoDir affects this test alone, as each test gets a new fixture.
    writeGeoFile(mGeoDir + "/blocker", "a file");
    mGeoDir += "/blocker/xray_geo";
    const TunnelError error = ensureError(45);
    EXPECT_TRUE(error.code() == TunnelErrorCode::folderNotCreated) << error.what();
}
