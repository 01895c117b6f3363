/*
 * Runs the loader of the two geo files against an HTTP server on this machine and checks the files
 * left in the folder, the error and the reported progress. The fixture gives both addresses a good
 * answer and points a fresh loader at them; a test then changes an answer or a limit, starts the
 * load with runTask or loadError, and looks at the outcome. Two rules run through the tests: an
 * existing file gives way only to a complete good answer, and one transfer's failure does not stop
 * the other from storing its file.
 */
#include "fake_backend.h"
#include "geo_files_loader.h"
#include "geo_test_support.h"
#include "test_support.h"
#include "tunnel_error.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

namespace {

// The bodies differ in length and in letter, so a swapped or shortened file cannot pass for the
// right one.
const QByteArray loaderGeoIPBody(3000, 'i');
const QByteArray loaderGeoSiteBody(2000, 's');

class GeoFilesLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        ASSERT_TRUE(mBackend.listen());
        mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::bytes(loaderGeoIPBody));
        mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::bytes(loaderGeoSiteBody));
        mLoader = GeoFilesLoader::create();
        mLoader->setGeoIPUrl(url("/geoip.dat"));
        mLoader->setGeoSiteUrl(url("/geosite.dat"));
    }

    QUrl url(const QString &path) const { return QUrl(mBackend.baseUrl() + path); }
    QString folder() const { return mDir.path(); }
    QString file(const QString &name) const { return QDir(mDir.path()).filePath(name); }
    // Hidden files are listed too, so a leftover temporary file shows even when its name starts
    // with a dot.
    QStringList folderEntries() const { return QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // The load's error; fails the test when it succeeds.
    TunnelError loadError(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        try {
            runTask(mLoader->loadGeoFiles(folder()), timeout);
        } catch (const TunnelError &error) {
            return error;
        }
        // ADD_FAILURE lets the function go on to return a value; the fatal assertions of
        // GoogleTest work only in functions returning void.
        ADD_FAILURE() << "the load succeeded";
        return TunnelError(TunnelErrorCode::unexpected, {});
    }

    // Members are destroyed in reverse order: the fixture lets go of the loader first, then of the
    // server it talks to, and last of the folder it writes to.
    QTemporaryDir mDir;
    FakeBackend mBackend;
    std::shared_ptr<GeoFilesLoader> mLoader;
};

} // namespace

TEST_F(GeoFilesLoaderTest, LoadsBothFilesIntoAMissingFolderAndReportsCombinedProgress) {
    // Neither the folder nor its parents exist yet, so the load has to create the whole path.
    const QString into = folder() + QStringLiteral("/a/b/xray_geo");
    QList<double> reported;
    runTask(mLoader->loadGeoFiles(into, std::nullopt, std::nullopt, [&](double f) { reported.append(f); }));
    EXPECT_EQ(readGeoFile(into + "/geoip.dat"), loaderGeoIPBody);
    EXPECT_EQ(readGeoFile(into + "/geosite.dat"), loaderGeoSiteBody);
    EXPECT_EQ(QDir(into).entryList(QDir::Files | QDir::Hidden), (QStringList{"geoip.dat", "geosite.dat"}));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_DOUBLE_EQ(reported.last(), 1.0);
    // Two transfers report in turn, but the combined value must never step back.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    // A load that succeeds removes its observations; one that fails leaves both in place, as a
    // later test shows.
    EXPECT_EQ(mLoader->observerCount(), 0);
}

TEST_F(GeoFilesLoaderTest, UrlsGivenToOneCallReplaceTheSettingsForThatCallOnly) {
    mBackend.setAnswer("GET", "/mirror/geoip.dat", FakeResponse::bytes("from the mirror"));
    // The third argument is the geoip address. The second is left empty, so geosite still comes
    // from the address set on the loader.
    runTask(mLoader->loadGeoFiles(folder(), std::nullopt, url("/mirror/geoip.dat")));
    EXPECT_EQ(readGeoFile(file("geoip.dat")), "from the mirror");
    EXPECT_EQ(readGeoFile(file("geosite.dat")), loaderGeoSiteBody);
    EXPECT_EQ(mLoader->geoIPUrl(), url("/geoip.dat"));
    // The address in the settings must not be asked at all, not even before the mirror.
    EXPECT_EQ(mBackend.requestCount("GET", "/geoip.dat"), 0);
}

TEST(GeoFilesLoaderProgress, CallbackGetsTheMeanOfBothFiles) {
    using File = GeoFilesLoader::GeoFile;
    QTemporaryDir dir;
    QList<double> reported;
    const auto record = [&](double fraction) { reported.append(fraction); };

    // A load that cannot make its folder stores nothing, its callback included.
    const auto loader = GeoFilesLoader::create();
    // A plain file stands where a parent folder is needed, so the folder cannot be made.
    writeGeoFile(dir.filePath("plain"), "x");
    EXPECT_THROW(runTask(loader->loadGeoFiles(dir.filePath("plain/sub"), {}, {}, record)), TunnelError);
    // The fraction is still stored for geoip, but no callback hears of it.
    loader->fileProgress(File::GeoIP, 0.4);
    EXPECT_DOUBLE_EQ(loader->geoIPProgress(), 0.4);
    EXPECT_TRUE(reported.isEmpty());

    // A load that starts keeps its callback after it ended (these transfers fail at once).
    QTcpServer closed;
    // Listening and closing again yields a port on which nothing answers, so connections are
    // refused at once and no outside host is needed.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    const auto started = GeoFilesLoader::create();
    started->setGeoIPUrl(refused);
    started->setGeoSiteUrl(refused);
    EXPECT_THROW(runTask(started->loadGeoFiles(dir.path(), {}, {}, record)), TunnelError);
    // Drops whatever the failed load itself reported, so only the three calls below count.
    reported.clear();
    started->fileProgress(File::GeoIP, 0.4);
    started->fileProgress(File::GeoSite, 1.0);
    started->fileProgress(File::GeoIP, 1.0);
    // The mean after each call: (0.4 + 0) / 2 = 0.2, then (0.4 + 1.0) / 2 = 0.7, then (1.0 + 1.0)
    // / 2 = 1.0.
    EXPECT_EQ(reported, (QList<double>{0.2, 0.7, 1.0}));
}

TEST_F(GeoFilesLoaderTest, ProgressOfOneFileCountsTheOtherAsZeroUntilItReports) {
    QList<double> reported;
    mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::silence());
    // Long enough for the geoip file on a busy machine: only the silent one may time out.
    mLoader->setRequestTimeoutMs(2000);
    EXPECT_THROW(runTask(mLoader->loadGeoFiles(folder(), std::nullopt, std::nullopt, [&](double f) { reported.append(f); })),
                 TunnelError);
    // The geoip transfer completed alone: its 1.0 counted half.
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_DOUBLE_EQ(reported.last(), 0.5);
    EXPECT_EQ(mLoader->observerCount(), 2); // a failed load keeps its observations
    reported.clear();
    mLoader->fileProgress(GeoFilesLoader::GeoFile::GeoSite, 1.0);
    // The geoip file's 1.0 is still stored from the failed load, so the mean is now (1.0 + 1.0) /
    // 2.
    EXPECT_EQ(reported, QList<double>{1.0});
}

TEST_F(GeoFilesLoaderTest, AnswersOtherThan200AreBadServerResponses) {
    // The list goes beyond error codes: 201 and 204 are successes in HTTP, yet only a 200 may
    // become a geo file.
    for (int status : {404, 500, 304, 204, 201}) {
        SCOPED_TRACE(status);
        mBackend.clearAnswers();
        mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::empty(status));
        mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::bytes(loaderGeoSiteBody));
        const TunnelError error = loadError();
        EXPECT_TRUE(error.code() == TunnelErrorCode::badServerResponse) << error.what();
        // The description starts with the file's name, which is how the tests tell the two
        // transfers' failures apart.
        EXPECT_TRUE(error.description().startsWith("geoip.dat")) << error.what();
        EXPECT_FALSE(QFile::exists(file("geoip.dat")));
    }
}

TEST_F(GeoFilesLoaderTest, RedirectsAreFollowedToTheFinalAnswer) {
    // The first hop names a relative address and the second an absolute one; both forms must be
    // followed.
    mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::redirect(302, "/hop"));
    mBackend.setAnswer("GET", "/hop", FakeResponse::redirect(301, url("/final").toString()));
    mBackend.setAnswer("GET", "/final", FakeResponse::bytes("after two hops"));
    runTask(mLoader->loadGeoFiles(folder()));
    EXPECT_EQ(readGeoFile(file("geoip.dat")), "after two hops");

    // With the redirects unchanged, the status at the end of the chain decides.
    mBackend.setAnswer("GET", "/final", FakeResponse::empty(404));
    EXPECT_TRUE(loadError().code() == TunnelErrorCode::badServerResponse);
}

// A failed transfer must not cost the copy that worked: the body goes to a temporary file beside
// it, and only a complete 200 answer replaces it.
TEST_F(GeoFilesLoaderTest, FailedTransferKeepsTheWorkingFileAndLeavesNoTemporaryFile) {
    // In the second case 5 bytes arrive of 100000 announced, so a status of 200 alone does not
    // make an answer complete.
    struct Case {
        const char *name;
        FakeResponse geoIPAnswer;
    } cases[] = {
        {"error status", FakeResponse::bytes("nope", 500)},
        {"connection closed mid-body", FakeResponse::bytes("short").withAnnouncedLength(100000)},
        {"connection closed before an answer", FakeResponse::closeConnection()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeGeoFile(file("geoip.dat"), "working geoip");
        mBackend.clearAnswers();
        mBackend.enqueue("GET", "/geoip.dat", c.geoIPAnswer, 2); // Qt resends once after a bare close
        mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::bytes(loaderGeoSiteBody));
        // The error itself does not matter here; loadError already fails the test if the load
        // succeeds.
        loadError();
        EXPECT_EQ(readGeoFile(file("geoip.dat")), "working geoip");
        EXPECT_EQ(readGeoFile(file("geosite.dat")), loaderGeoSiteBody); // the other transfer still landed
        EXPECT_EQ(folderEntries(), (QStringList{"geoip.dat", "geosite.dat"}));
    }
}

TEST_F(GeoFilesLoaderTest, FirstFailureIsReportedOnceBothTransfersEnded) {
    mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::empty(404));
    // The delay makes geosite end well after geoip has failed. Its file is there on return only if
    // the load waited for both transfers.
    mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::bytes(loaderGeoSiteBody).withDelay(300));
    const TunnelError error = loadError();
    EXPECT_TRUE(error.description().startsWith("geoip.dat")) << error.what();
    EXPECT_EQ(readGeoFile(file("geosite.dat")), loaderGeoSiteBody);

    // Both fail: the earlier failure wins, whichever file it belongs to.
    mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::empty(404).withDelay(300));
    // Now geosite fails at once and geoip 300 ms later, so a loader that always named geoip first
    // would be caught.
    mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::empty(500));
    EXPECT_TRUE(loadError().description().startsWith("geosite.dat"));
}

TEST_F(GeoFilesLoaderTest, TransferErrorsKeepTheirKind) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/geoip.dat").arg(closed.serverPort()));
    closed.close();
    mLoader->setGeoIPUrl(refused);
    mLoader->setGeoSiteUrl(refused);
    EXPECT_TRUE(loadError().code() == TunnelErrorCode::hostUnreachable);

    // A source that stops sending fails after the request time-out, shortened here from 60 s.
    mLoader->setGeoIPUrl(url("/geoip.dat"));
    mLoader->setGeoSiteUrl(url("/geosite.dat"));
    mLoader->setRequestTimeoutMs(300);
    // Only geosite falls silent; geoip has its good answer again, so the time-out must come from
    // the silent transfer.
    mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::silence());
    EXPECT_TRUE(loadError().code() == TunnelErrorCode::downloadTimedOut);
}

// An endless chunked body is cut at the file cap, and the reading stops (the source sees the
// client leave); a body that trickles on ends at the deadline. Either way the old file stays.
TEST_F(GeoFilesLoaderTest, EndlessBodiesEndAtTheCapOrTheDeadline) {
    constexpr qint64 cap = 4 * 1024 * 1024;
    // Checked before the setter runs, so this is the value a new loader starts with.
    EXPECT_EQ(mLoader->maxFileBytes(), GeoFilesLoader::defaultMaxFileBytes);
    mLoader->setMaxFileBytes(cap);
    writeGeoFile(file("geoip.dat"), "old geoip");
    // A chunked answer announces no length, so the cap can be noticed only by counting the bytes
    // as they arrive.
    mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::stream(QByteArray(64 * 1024, 'i'), 0, 4096).withChunkedEncoding());
    TunnelError error = loadError();
    EXPECT_TRUE(error.code() == TunnelErrorCode::downloadTooLarge) << error.what();
    // The server learns of the closed connection a little later than the client, hence the wait
    // instead of a plain check.
    EXPECT_TRUE(waitUntil([&] { return mBackend.activeStreams() == 0; }));
    // The bound is 4 MiB of cap plus 12 MiB for data already under way, 16 MiB in all.
    EXPECT_LT(mBackend.streamedBytes(), cap + 12 * 1024 * 1024); // loopback buffers included
    EXPECT_EQ(readGeoFile(file("geoip.dat")), "old geoip");
    EXPECT_EQ(folderEntries(), (QStringList{"geoip.dat", "geosite.dat"}));

    // Bytes keep arriving in this case, so a time-out for silence would not end it; the deadline
    // limits the transfer as a whole.
    mLoader->setDeadlineMs(300);
    mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::stream("chunk", 10, 100000).withChunkedEncoding());
    error = loadError();
    EXPECT_TRUE(error.code() == TunnelErrorCode::downloadTimedOut) << error.what();
    EXPECT_TRUE(waitUntil([&] { return mBackend.activeStreams() == 0; }));
    EXPECT_EQ(readGeoFile(file("geoip.dat")), "old geoip");
}

TEST_F(GeoFilesLoaderTest, AbortEndsRunningTransfersAndKeepsTheOldFiles) {
    writeGeoFile(file("geoip.dat"), "old geoip");
    writeGeoFile(file("geosite.dat"), "old geosite");
    mBackend.setAnswer("GET", "/geoip.dat", FakeResponse::silence());
    mBackend.setAnswer("GET", "/geosite.dat", FakeResponse::stream("chunk", 20, 100000));
    // The timer fires while loadError is waiting, so the abort meets one transfer without an
    // answer and one in the middle of its body. The loader is also the timer's context object, so
    // the call runs in the loader's thread.
    QTimer::singleShot(200, mLoader.get(), [loader = mLoader] { loader->abort(); });
    QElapsedTimer clock;
    clock.start();
    const TunnelError error = loadError();
    EXPECT_TRUE(error.code() == TunnelErrorCode::downloadCancelled) << error.what();
    // Well below the 10 s loadError allows, so it was the abort that ended the load.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(readGeoFile(file("geoip.dat")), "old geoip");
    EXPECT_EQ(readGeoFile(file("geosite.dat")), "old geosite");
    EXPECT_EQ(folderEntries(), (QStringList{"geoip.dat", "geosite.dat"}));
    EXPECT_TRUE(waitUntil([&] { return mBackend.openConnections() == 0; })) << mBackend.openConnections() << " streams " << mBackend.activeStreams() << " bytes " << mBackend.streamedBytes();
}

TEST_F(GeoFilesLoaderTest, FolderThatCannotBeCreatedFailsBeforeAnyTransfer) {
    writeGeoFile(file("plain"), "a file, not a folder");
    try {
        runTask(mLoader->loadGeoFiles(file("plain") + "/xray_geo"));
        ADD_FAILURE() << "the load succeeded";
    } catch (const TunnelError &error) {
        EXPECT_TRUE(error.code() == TunnelErrorCode::folderNotCreated) << error.what();
    }
    // No request at all went out: the folder is made before the first transfer starts.
    EXPECT_EQ(mBackend.requestCount(), 0);
}

TEST_F(GeoFilesLoaderTest, FolderWithoutRoomForTheDownloadFailsWithCannotCreateFile) {
    // Root normally passes over mode bits, and this test needs them to count.
    FileModesBindRoot bind;
    writeGeoFile(file("geoip.dat"), "working geoip");
    // Without the write bit the old file can still be read, but no temporary file can be created
    // beside it.
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    const TunnelError error = loadError();
    // Write access comes back right after the load, as the temporary folder could not be emptied
    // at the end without it.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(error.code() == TunnelErrorCode::downloadNotCreated) << error.what();
    EXPECT_EQ(readGeoFile(file("geoip.dat")), "working geoip");
}
