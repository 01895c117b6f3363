#include "test_support.h"

#include "link_receiver/single_instance.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using namespace std::chrono_literals;

// The program as a user starts it: it shares this test's runtime folder, so the instance socket
// and lock it computes are the ones SingleInstance::defaultServerName() gives here.

namespace {

// Generous: the sanitised build loads the App for a second or more.
constexpr auto kProgramTime = 60s;

struct Program {
    QProcess process;
    QString marks;
    QString log;

    // files: a folder for the program's marks and log, under name.
    Program(const QStringList &arguments, const QDir &files, const QString &name)
        : marks(files.filePath(name + QStringLiteral(".marks"))), log(files.filePath(name + QStringLiteral(".log"))) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Nothing leaves the machine: the App's backend is a closed local port, and its VPN
        // engine finds no tunnel program (whose start-up clean-up would change this machine's
        // routing rules).
        env.insert(QStringLiteral("THEPELORA_DEV_BACKEND"), QStringLiteral("http://127.0.0.1:9"));
        env.insert(QStringLiteral("THEPELORA_TUNVALE"), files.filePath(QStringLiteral("no-tunvale")));
        env.insert(QStringLiteral("PELORA_STARTUP_MARKS"), marks);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("startup.debug=true"));
        process.setProcessEnvironment(env);
        // To a file: nobody reads a pipe while the test waits on the program.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(log);
        process.start(QStringLiteral(PELORA_PROGRAM), arguments);
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool finished() {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, kProgramTime);
    }
    QString stderrText() const {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The moments the program marked, by name.
    QStringList marked() const {
        QFile file(marks);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList names;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (const auto space = line.lastIndexOf(' '); space > 0)
                names << QString::fromUtf8(line.left(space));
        return names;
    }
};

// A runtime folder of the test's own, private as a session's is: the program puts its instance
// socket there, not in a folder another start of this user may share.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        mOld = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", mOld); }

    QTemporaryDir runtime; // 0700
    QTemporaryDir dir;

private:
    QByteArray mOld;
};

} // namespace

// A later start, with a link or without, hands over to the running instance and ends with 0,
// before it shows any window.
TEST_F(ProgramTest, ALaterStartHandsOverAndShowsNoWindow) {
    SingleInstance running(SingleInstance::defaultServerName());
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);
    QSignalSpy messages(&running, &SingleInstance::messageReceived);

    const struct {
        const char *name;
        QStringList arguments;
        int delivered;
    } cases[] = {
        {"with a link", {QStringLiteral("thepelora://catalog/provider/p1")}, 1},
        {"plain", {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        Program later(c.arguments, QDir(dir.path()), QString::fromUtf8(c.name));
        ASSERT_TRUE(later.finished());
        const QString told = later.stderrText();
        EXPECT_EQ(later.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.process.exitCode(), 0) << told.toStdString();
        EXPECT_EQ(messages.count(), c.delivered);
        if (c.delivered)
            EXPECT_EQ(messages.at(0).at(0).toString(), c.arguments.at(0));
        const QStringList marked = later.marked();
        EXPECT_TRUE(marked.contains(QStringLiteral("main"))) << marked.join(u' ').toStdString();
        EXPECT_FALSE(marked.contains(QStringLiteral("window"))) << marked.join(u' ').toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("window shown"))) << told.toStdString();
    }
}

// A first start puts its splash on screen before it loads the App, and only then becomes the
// instance that later starts hand their links to.
TEST_F(ProgramTest, AFirstStartShowsItsSplashBeforeItLoadsTheApp) {
    Program first({}, QDir(dir.path()), QStringLiteral("first"));
    ASSERT_TRUE(first.process.waitForStarted());

    // A later start's hand-over, which retries until the program listens.
    const SingleInstance later(SingleInstance::defaultServerName());
    EXPECT_EQ(later.forwardToRunning(QStringLiteral("thepelora://catalog/provider/p2"), kProgramTime), std::nullopt)
        << first.stderrText().toStdString();

    // The start-up timeline: the splash painted, then the App loaded and the instance claimed.
    first.process.terminate();
    ASSERT_TRUE(first.finished());
    const QString log = first.stderrText();
    const auto at = [&](const char *step) {
        return log.indexOf(QRegularExpression(QStringLiteral("\\+\\d+ ") + QString::fromUtf8(step)));
    };
    ASSERT_GE(at("single instance, data folders"), 0) << log.toStdString();
    // A machine too busy to paint within the program's wait loads the App first, by design.
    if (at("loading the App without a whole splash frame") < 0) {
        ASSERT_GE(at("splash painted"), 0) << log.toStdString();
        EXPECT_LT(at("splash painted"), at("single instance, data folders")) << log.toStdString();
    }
}
