// A stand-in for the tunnel process in the engine plug-in's tests. It prints the state lines
// and writes the container files the real one writes, and takes SIGTERM or SIGINT as the
// user's stop. What it does comes from the environment the plug-in hands down:
//   FAKE_TUNVALE_SCRIPT      connect (default): connects and waits for a stop
//                            fail: "state: failed: [core-refused] boom" and exit 1
//                            fail-keep: connects, fails, then stays (as one keeping the kill
//                            switch's firewall does) until SIGTERM or SIGINT, and exits 1
//                            exit:<n>: "state: connecting", then exit n without a word
//                            stubborn: connects and ignores SIGTERM and SIGINT
//                            noise: garbage and an overlong line first, then as connect
// "--clean" records its arguments and ends at once, with FAKE_TUNVALE_CLEAN_EXIT's code (0).
//   FAKE_TUNVALE_RECORD      a folder: <pid>.txt gets the arguments, one a line, then
//                            "config=" and the active configuration found at the start
//   FAKE_TUNVALE_DOWNLOAD    downloadTotal of the statistics (default 4096)
//   FAKE_TUNVALE_SOCKS_PORT  the SOCKS inbound's port in the final configuration (default 1080)

#include "vpn_app_group.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString fakeContainerFile(const char *name) { return VpnAppGroup::containerPath() + QLatin1Char('/') + QLatin1String(name); }

QByteArray fakeReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void fakeWriteFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

void fakeLog(const char *message) {
    const QString path = fakeContainerFile(VpnAppGroup::tunnelLogFileName);
    const QByteArray line = "[" + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + "] " + message + "\n";
    fakeWriteFile(path, fakeReadFile(path) + line);
}

void fakeSay(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void fakeRecord(int argc, char **argv) {
    const QByteArray folder = qgetenv("FAKE_TUNVALE_RECORD");
    if (folder.isEmpty())
        return;
    QByteArray record;
    for (int i = 1; i < argc; ++i)
        record += QByteArray(argv[i]) + '\n';
    record += "config=" + fakeReadFile(fakeContainerFile(VpnAppGroup::activeConfigFileName));
    fakeWriteFile(QString::fromLocal8Bit(folder) + QStringLiteral("/%1.txt").arg(::getpid()), record);
}

void fakeConnect() {
    fakeSay("state: connecting");
    const QByteArray port = qEnvironmentVariableIsSet("FAKE_TUNVALE_SOCKS_PORT") ? qgetenv("FAKE_TUNVALE_SOCKS_PORT") : "1080";
    fakeWriteFile(fakeContainerFile(VpnAppGroup::finalConfigFileName),
                  R"({"inbounds":[{"listen":"127.0.0.1","port":)" + port +
                      R"(,"protocol":"socks","settings":{"udp":true},"tag":"in_proxy"}],"outbounds":[]})");
    const QByteArray download = qEnvironmentVariableIsSet("FAKE_TUNVALE_DOWNLOAD") ? qgetenv("FAKE_TUNVALE_DOWNLOAD") : "4096";
    fakeWriteFile(fakeContainerFile(VpnAppGroup::trafficStatsFileName),
                  R"({"connectedAt":1700000000.5,"uploadTotal":1024,"downloadTotal":)" + download +
                      R"(,"uploadSpeed":10,"downloadSpeed":20})");
    fakeLog("Xray running OK");
    fakeSay("state: connected");
}

int fakeWaitForStop() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    int received = 0;
    sigwait(&stops, &received);
    fakeLog("stopTunnel reason=1");
    QFile::remove(fakeContainerFile(VpnAppGroup::trafficStatsFileName));
    fakeSay("state: disconnected");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Blocked from the start, so a stop that comes early waits for sigwait.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, nullptr);

    fakeRecord(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--clean")
        return qEnvironmentVariableIntValue("FAKE_TUNVALE_CLEAN_EXIT"); // no tunnel's log touched
    QFile::remove(fakeContainerFile(VpnAppGroup::tunnelLogFileName));
    fakeLog("startTunnel");

    const QByteArray script = qgetenv("FAKE_TUNVALE_SCRIPT");
    if (script == "fail") {
        fakeSay("state: connecting");
        fakeLog("tunnel failed: [core-refused] boom");
        fakeSay("state: failed: [core-refused] boom");
        return 1;
    }
    if (script == "fail-keep") {
        fakeConnect();
        fakeLog("tunnel failed: [route-changed] broke");
        fakeSay("state: failed: [route-changed] broke");
        int received = 0;
        sigwait(&stops, &received);
        return 1;
    }
    if (script.startsWith("exit:")) {
        fakeSay("state: connecting");
        return script.mid(5).toInt();
    }
    if (script == "noise") {
        std::fwrite("\x00\xff\xfe garbage\n", 1, 12, stdout);
        const QByteArray overlong(70 * 1024, 'x');
        std::fwrite(overlong.constData(), 1, size_t(overlong.size()), stdout);
        std::fwrite("\nstate: sideways\n", 1, 17, stdout);
        std::fflush(stdout);
    }
    fakeConnect();
    if (script == "stubborn") {
        for (;;)
            ::pause();
    }
    return fakeWaitForStop();
}
