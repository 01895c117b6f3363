/*
 * Tests the files that VpnAppGroup keeps in its container: the tunnel log and the traffic record.
 * A test that touches files makes a TempXdg before its first call into VpnAppGroup, since the
 * container is found through XDG_DATA_HOME. Log checks mostly go through tunnelLogMessages(),
 * which also verifies the shape of each line, and use readAppGroupFile() where the raw bytes
 * matter. Environment and logging rules belong to the whole process, so a test that changes them
 * has to put them back.
 */
#include "test_support.h"
#include "vpn_app_group.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <thread>
#include <vector>

namespace {

QString appGroupFile(const char *name) { return VpnAppGroup::containerFilePath(name); }

// A file that is missing or can't be opened reads as empty, so the result alone doesn't prove that
// the file exists.
QByteArray readAppGroupFile(const char *name) {
    QFile file(appGroupFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// XDG_DATA_HOME below a plain file: no container can be made there.
class NoAppGroupAccess {
public:
    // Make it after the TempXdg, whose folder it needs; as the later local it is also destroyed
    // first, so the old value is back before the TempXdg goes.
    explicit NoAppGroupAccess(const TempXdg &xdg) : mOld(qgetenv("XDG_DATA_HOME")) {
        const QString blocker = xdg.path() + QStringLiteral("/not-a-folder");
        QFile file(blocker);
        // Opening for writing creates the file, which is all that is needed: no folder can be made
        // below a plain file.
        file.open(QIODevice::WriteOnly);
        qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toUtf8());
    }
    ~NoAppGroupAccess() { qputenv("XDG_DATA_HOME", mOld); }

private:
    QByteArray mOld;
};

// Whole seconds and a literal Z; the one capture is the message, so "[2023-11-14T22:13:20Z]
// startTunnel" yields "startTunnel".
const QRegularExpression kLogLine(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] (.*)$)"));

// The log's lines without their time stamps; a line of another shape fails the test.
QStringList tunnelLogMessages() {
    const QString text = QString::fromUtf8(readAppGroupFile(VpnAppGroup::tunnelLogFileName));
    // A last line without its line feed would be a torn write.
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QLatin1Char('\n')));
    QStringList messages;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto match = kLogLine.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        // After a failed match this adds an empty string, so the count of lines stays right.
        messages.append(match.captured(1));
    }
    return messages;
}

} // namespace

TEST(VpnAppGroupTest, WithoutTheAppGroupNothingIsWrittenAnywhere) {
    TempXdg xdg;
    NoAppGroupAccess denied(xdg);
    LogCapture log;
    EXPECT_TRUE(VpnAppGroup::containerPath().isEmpty());
    VpnAppGroup::TunnelLog::append(QStringLiteral("startTunnel"));
    VpnAppGroup::TunnelLog::clear();
    VpnAppGroup::clearTrafficStats();
    EXPECT_FALSE(VpnAppGroup::writeTrafficStats({1, 2, 3, 4, 5}));
    // Without a container the system-log copy is left out too, not just the file.
    EXPECT_FALSE(log.contains(QStringLiteral("[Tunvale]")));
    EXPECT_FALSE(VpnAppGroup::TunnelLog::read().has_value());
}

TEST(VpnAppGroupTest, LogLinesKeepTheirOrderAndTheMessageAsWritten) {
    TempXdg xdg;
    LogCapture log;
    VpnAppGroup::TunnelLog::append(QStringLiteral("before the clear"));
    VpnAppGroup::TunnelLog::clear();
    VpnAppGroup::TunnelLog::append(QStringLiteral("startTunnel"));
    EXPECT_EQ(tunnelLogMessages(), QStringList{QStringLiteral("startTunnel")});

    VpnAppGroup::TunnelLog::append(QStringLiteral("geo: нет в App Group — пробую докачать перед стартом"));
    EXPECT_EQ(tunnelLogMessages(), (QStringList{QStringLiteral("startTunnel"),
                                                QStringLiteral("geo: нет в App Group — пробую докачать перед стартом")}));
    // Not escaped: a line feed in a message starts a line of its own.
    VpnAppGroup::TunnelLog::append(QStringLiteral("two\nlines"));
    // Compared as raw bytes because "lines" has no stamp of its own and tunnelLogMessages() would
    // fail on it.
    EXPECT_TRUE(readAppGroupFile(VpnAppGroup::tunnelLogFileName).endsWith("] two\nlines\n"));
    EXPECT_EQ(fileMode(appGroupFile(VpnAppGroup::tunnelLogFileName)), 0600);
    // The system-log copy: the message alone behind the prefix.
    EXPECT_TRUE(log.contains(QStringLiteral("[Tunvale] startTunnel")));
}

TEST(VpnAppGroupTest, TimeStampIsUtcWithWholeSeconds) {
    EXPECT_EQ(VpnAppGroup::TunnelLog::timestamp(0), QStringLiteral("1970-01-01T00:00:00Z"));
    // The 999 ms are cut off, not rounded up: the result ends in :20Z, not :21Z.
    EXPECT_EQ(VpnAppGroup::TunnelLog::timestamp(1700000000999), QStringLiteral("2023-11-14T22:13:20Z"));
}

TEST(VpnAppGroupTest, LogThatIsNotUtf8IsReplacedByTheNewLineAlone) {
    TempXdg xdg;
    QFile file(appGroupFile(VpnAppGroup::tunnelLogFileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes ff and fe never occur in UTF-8. One such line costs the whole old text, the
    // readable first line included.
    file.write("[2024-01-01T00:00:00Z] old\n\xff\xfe broken\n");
    file.close();
    VpnAppGroup::TunnelLog::append(QStringLiteral("startTunnel"));
    EXPECT_EQ(tunnelLogMessages(), QStringList{QStringLiteral("startTunnel")});
}

TEST(VpnAppGroupTest, ClearingMissingFilesChangesNothing) {
    TempXdg xdg;
    const QString container = VpnAppGroup::containerPath();
    VpnAppGroup::TunnelLog::clear();
    VpnAppGroup::clearTrafficStats();
    // Clearing must not create the files it is asked to remove. Hidden entries would not show up
    // here, as QDir::Hidden is not set.
    EXPECT_TRUE(QDir(container).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    ASSERT_TRUE(VpnAppGroup::writeTrafficStats({}));
    VpnAppGroup::clearTrafficStats();
    EXPECT_FALSE(QFile::exists(appGroupFile(VpnAppGroup::trafficStatsFileName)));
}

// Threads of this process and a second process append at once; every line arrives whole.
TEST(VpnAppGroupTest, ConcurrentAppendsFromThreadsAndProcessesLoseNoLine) {
    TempXdg xdg;
    // Mutes info messages of the default category while this process appends 600 lines (4 threads
    // of 150); the empty rule string further down lifts it.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 150;
    QProcess other;
    other.start(QStringLiteral(TUNNEL_LOG_APPENDER), {QString::number(kLinesEach), QStringLiteral("process")});
    ASSERT_TRUE(other.waitForStarted());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                VpnAppGroup::TunnelLog::append(QStringLiteral("thread%1 %2").arg(t).arg(i));
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Only after the joins: a failed ASSERT returns from the test, and destroying a std::thread
    // that is still joinable ends the program.
    ASSERT_TRUE(other.waitForFinished(30000));
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(other.exitCode(), 0);

    const QStringList messages = tunnelLogMessages();
    QSet<QString> expected;
    for (int i = 0; i < kLinesEach; ++i) {
        expected.insert(QStringLiteral("process %1").arg(i));
        for (int t = 0; t < kThreads; ++t)
            expected.insert(QStringLiteral("thread%1 %2").arg(t).arg(i));
    }
    // 5 writers of 150 lines make 750 different messages. The count finds a line written twice,
    // the set a lost or mangled one; the order between writers is left open.
    EXPECT_EQ(messages.size(), expected.size());
    EXPECT_EQ(QSet<QString>(messages.cbegin(), messages.cend()), expected);
}

TEST(VpnAppGroupTest, TrafficRecordKeepsTotalsBeyondFourGibibytes) {
    TempXdg xdg;
    // Both totals need more than 32 bits (4294967296 is 2^32), and the upload speed is 2^64-1,
    // which a detour through double would round. 1700000000.25 has an exact binary form, so it can
    // be compared for equality after the round trip.
    const VpnAppGroup::TrafficStats stats{1700000000.25, 5000000000ULL, 4294967296ULL, 18446744073709551615ULL, 7};
    EXPECT_EQ(stats.encode(), QByteArray(R"({"connectedAt":1700000000.25,"uploadTotal":5000000000,)"
                                         R"("downloadTotal":4294967296,"uploadSpeed":18446744073709551615,)"
                                         R"("downloadSpeed":7})"));
    ASSERT_TRUE(VpnAppGroup::writeTrafficStats(stats));
    EXPECT_EQ(VpnAppGroup::readTrafficStats(), stats);
    EXPECT_EQ(fileMode(appGroupFile(VpnAppGroup::trafficStatsFileName)), 0600);
}

// An unknown key is ignored, but a missing one, a number in quotes, a fractional or negative
// total, null, an array and cut-off JSON are refused, each with a reason in why.
TEST(VpnAppGroupTest, TrafficRecordDecodingNeedsEveryKeyWithItsType) {
    const struct {
        const char *json;
        bool decodes;
    } cases[] = {
        {R"({"connectedAt":1,"uploadTotal":1,"downloadTotal":2,"uploadSpeed":3,"downloadSpeed":4,"extra":"x"})", true},
        {R"({"connectedAt":1.5,"uploadTotal":1,"downloadTotal":2,"uploadSpeed":3})", false},
        {R"({"connectedAt":"1","uploadTotal":1,"downloadTotal":2,"uploadSpeed":3,"downloadSpeed":4})", false},
        {R"({"connectedAt":1,"uploadTotal":1.5,"downloadTotal":2,"uploadSpeed":3,"downloadSpeed":4})", false},
        {R"({"connectedAt":1,"uploadTotal":-1,"downloadTotal":2,"uploadSpeed":3,"downloadSpeed":4})", false},
        {R"({"connectedAt":1,"uploadTotal":1,"downloadTotal":null,"uploadSpeed":3,"downloadSpeed":4})", false},
        {R"([1,2,3,4,5])", false},
        {R"({"connectedAt":1,)", false},
    };
    for (const auto &c : cases) {
        QString why;
        const auto stats = VpnAppGroup::TrafficStats::decode(QByteArray(c.json), &why);
        EXPECT_EQ(stats.has_value(), c.decodes) << c.json;
        EXPECT_EQ(why.isEmpty(), c.decodes) << c.json;
    }
    // A whole number is accepted for connectedAt although the field is floating point.
    const auto integral = VpnAppGroup::TrafficStats::decode(
        R"({"connectedAt":1,"uploadTotal":1,"downloadTotal":2,"uploadSpeed":3,"downloadSpeed":4})");
    ASSERT_TRUE(integral);
    EXPECT_EQ(integral->connectedAt, 1.0);
    EXPECT_EQ(integral->downloadSpeed, 4u);
}
