/*
 * Uploads a small picture through RestCloudStorage to a local backend and checks the request sent,
 * the download URL returned and the error text of each failure. SetUp points the Firebase app at
 * the backend and mints a token there, which has to happen before an upload. Failures are compared
 * as whole messages where possible, which also shows that the ID token is not in them.
 */
#include "storage_rest/rest_cloud_storage.h"

#include "fake_backend.h"
#include "firebase_core/firebase_core.h"
#include "identity_routes.h"
#include "support/test_support.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The length is given by hand: 8 signature bytes plus 14 of text make 22, and it must follow any
// change to the text. The first byte is not valid UTF-8, so a detour through a string would damage
// the body.
const QByteArray kStoragePng("\x89PNG\r\n\x1a\nstored picture", 22);

class RestCloudStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen());
        FirebaseOptions options;
        options.apiKey = QStringLiteral("test-key");
        options.projectId = QStringLiteral("thepelora");
        options.storageBucket = QStringLiteral("thepelora.appspot.com");
        // Needs the backend to be listening already, since its base URL is copied into the options
        // here.
        options.pointAllHostsAt(backend.baseUrl());
        runTask(FirebaseCore::initializeApp(options));
        idToken = FakeIdentity::mintIdToken(backend, QStringLiteral("uid-anna"));
    }
    // Turns the outcome into text: the exception's message, or "(stored)" when the upload
    // unexpectedly works. Another exception type is not caught and fails the test.
    QString failure(RestCloudStorage &storage, const QString &token) {
        try {
            runTask(storage.putData(QStringLiteral("report_attachments/uid-anna/1.png"), kStoragePng,
                                    QStringLiteral("image/png"), token));
        } catch (const CloudStorageException &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("(stored)");
    }
    // The body of a 200 answer, else "HTTP <status>".
    static QCoro::Task<QByteArray> download(QString url) {
        QNetworkAccessManager network;
        // Declared after the manager, so the reply is destroyed before it. Strict parsing rejects
        // a malformed download URL where the tolerant mode would repair it.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url, QUrl::StrictMode))));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        co_return status == 200 ? reply->readAll() : "HTTP " + QByteArray::number(status);
    }

    FakeBackend backend;
    QString idToken;
};

} // namespace

TEST_F(RestCloudStorageTest, StoresTheBytesAndAnswersTheirDownloadUrl) {
    RestCloudStorage storage;
    // The object name holds slashes and a space to test the escaping: / must become %2F and the
    // space %20, both in the upload's query and in the returned URL.
    const QString url = runTask(storage.putData(QStringLiteral("report_attachments/uid anna/1700000000000.png"), kStoragePng,
                                                QStringLiteral("image/png"), idToken));
    const auto upload = backend.lastRequest("POST", "/v0/b/{bucket}/o");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->target,
              QByteArray("/v0/b/thepelora.appspot.com/o?name=report_attachments%2Fuid%20anna%2F1700000000000.png"));
    EXPECT_EQ(upload->header("Authorization"), "Firebase " + idToken.toUtf8());
    EXPECT_EQ(upload->header("Content-Type"), "image/png");
    EXPECT_EQ(upload->body, kStoragePng);

    EXPECT_TRUE(url.startsWith(backend.baseUrl() +
                               QStringLiteral("/v0/b/thepelora.appspot.com/o/report_attachments%2Fuid%20anna%2F1700000000000.png"
                                              "?alt=media&token=")))
        << url.toStdString();
    EXPECT_EQ(runTask(download(url)), kStoragePng);
    // The token ends the URL, so replacing the last four characters, as in abcd1234 to abcd0000,
    // spoils the token alone and leaves the object path valid.
    EXPECT_EQ(runTask(download(url.left(url.size() - 4) + QStringLiteral("0000"))), QByteArray("HTTP 403"))
        << "another token is refused";
}

TEST_F(RestCloudStorageTest, EveryFailureIsACloudStorageExceptionWithoutTheToken) {
    RestCloudStorage storage;
    EXPECT_EQ(failure(storage, QString()), QStringLiteral("cloud storage upload failed: no ID token"));
    EXPECT_EQ(failure(storage, QStringLiteral("forged")), QStringLiteral("cloud storage upload failed: HTTP 401"));

    // The first three answers are successes without a usable token. The 302 must be reported as it
    // is: following it would lead to another address and another error.
    const struct {
        FakeResponse answer;
        const char *error;
    } rows[] = {
        {FakeResponse::json({{"name", "x"}}), "cloud storage upload failed: answer without a download token"},
        {FakeResponse::json({{"downloadTokens", ""}}), "cloud storage upload failed: answer without a download token"},
        {FakeResponse::text(QStringLiteral("<html>")), "cloud storage upload failed: answer without a download token"},
        {FakeResponse::empty(503), "cloud storage upload failed: HTTP 503"},
        {FakeResponse::redirect(302, QStringLiteral("http://127.0.0.1:1/elsewhere")), "cloud storage upload failed: HTTP 302"},
    };
    for (const auto &row : rows) {
        backend.setAnswer("POST", "/v0/b/{bucket}/o", row.answer);
        EXPECT_EQ(failure(storage, idToken), QString::fromUtf8(row.error));
    }

    // An endless answer is cut at the cap and no longer read.
    backend.setAnswer("POST", "/v0/b/{bucket}/o", FakeResponse::stream(QByteArray(64 * 1024, ' '), 0, 4096).withChunkedEncoding());
    // Only the start is compared, as the rest of the message states the limit.
    EXPECT_TRUE(failure(storage, idToken).startsWith(QStringLiteral("cloud storage upload failed: Answer larger than ")));
    EXPECT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
    // Read after the stream has ended, so the count no longer grows. The bound of 64 MiB is loose
    // because the server may send more than the client reads before it notices the cut.
    EXPECT_LT(backend.streamedBytes(), 64 * 1024 * 1024);

    backend.setAnswer("POST", "/v0/b/{bucket}/o", FakeResponse::silence());
    // The time limit is set in the constructor, so a second store is needed; 200ms appears in the
    // message as "200 ms".
    RestCloudStorage impatient(200ms);
    EXPECT_EQ(failure(impatient, idToken), QStringLiteral("cloud storage upload failed: timed out after 200 ms"));

    // Comes last because the uploads above need the app. The store was built while the app
    // existed, so the error shows that the app is looked up at upload time.
    FirebaseCore::resetForTesting();
    EXPECT_EQ(failure(storage, idToken), QStringLiteral("cloud storage upload failed: no Firebase app"));
}
