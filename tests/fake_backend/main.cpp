/*
 * Runs the fake backend as a command-line server until its event loop ends. Options are checked
 * first, then the backend is built on the fixtures, given its saved state if a data folder was
 * named, and only then opened for connections, so the first request already sees the restored
 * state. Bad options, folders or state end with exit code 2, a failed listen with 1.
 */
#include "fake_backend.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>

// The fake backend as a program, so the App can be tried against sample data:
//   pelora-fake-backend [--port N] [--fixtures DIR] [--data DIR] [--quiet]
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelora-fake-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sample backend for The Pelora on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringList{QStringLiteral("p"), QStringLiteral("port")},
                                        QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."), QStringLiteral("N"),
                                        QStringLiteral("8787"));
    const QCommandLineOption fixturesOption(QStringList{QStringLiteral("f"), QStringLiteral("fixtures")},
                                            QStringLiteral("Folder of the fixtures."), QStringLiteral("DIR"),
                                            FakeBackend::defaultFixturesDir());
    const QCommandLineOption quietOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")},
                                         QStringLiteral("Do not print a line per request."));
    const QCommandLineOption dataOption(QStringList{QStringLiteral("d"), QStringLiteral("data")},
                                        QStringLiteral("Folder that keeps accounts, sign-ins and orders across restarts "
                                                       "(without it, every start begins from the fixtures)."),
                                        QStringLiteral("DIR"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.addOption(fixturesOption);
    parser.addOption(quietOption);
    // Prints the help or an error and exits the process by itself for --help or an unknown option,
    // so the code below sees only parsed options.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // Without the upper bound, 65536 would wrap to 0 in the quint16 cast below and quietly pick a
    // free port. Text such as "abc" or "-1" fails in toUInt.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "pelora-fake-backend: bad port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    const QString fixtures = parser.value(fixturesOption);
    if (!QFileInfo(fixtures).isDir()) {
        std::fprintf(stderr, "pelora-fake-backend: no fixtures folder: %s\n", qPrintable(fixtures));
        return 2;
    }

    // The absolute path keeps the fixtures folder independent of the working directory.
    FakeBackend backend(QDir(fixtures).absolutePath());
    backend.setVerbose(!parser.isSet(quietOption));
    if (parser.isSet(dataOption)) {
        const QString dataDir = parser.value(dataOption);
        // mkpath creates missing parents too and succeeds when the folder already exists.
        if (!QDir().mkpath(dataDir)) {
            std::fprintf(stderr, "pelora-fake-backend: cannot make the data folder: %s\n", qPrintable(dataDir));
            return 2;
        }
        // The folder keeps accounts and sign-ins, so it is limited to its owner before the state
        // file is used; a folder that already existed has its permissions changed as well.
        QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A state file that cannot be used stops the start rather than falling back to the
        // fixtures.
        if (!backend.keepStateIn(QDir(dataDir).filePath(QStringLiteral("state.json")))) {
            std::fprintf(stderr, "pelora-fake-backend: %s (remove it to start from the fixtures)\n",
                         qPrintable(backend.errorString()));
            return 2;
        }
    }
    if (!backend.listen(quint16(port))) {
        std::fprintf(stderr, "pelora-fake-backend: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(backend.errorString()));
        return 1;
    }
    // Printed after listen because with port 0 the real port is known only then.
    std::printf("pelora-fake-backend listening on %s (fixtures %s)\n", qPrintable(backend.baseUrl()),
                qPrintable(backend.fixturesDir()));
    // Stdout to a pipe is buffered and exec() blocks, so without the flush a script waiting for
    // this line might not see it.
    std::fflush(stdout);
    return app.exec();
}
