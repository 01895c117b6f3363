#include "linux/tunvale_environment.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "test_support.h"

#include <gtest/gtest.h>

// Which of the caller's variables tunvale keeps: one row per caller, compared as a whole.
TEST(TunvaleEnvironmentTest, NothingOfTheCallersButTheDataFolderAndRootsOverrides) {
    const QByteArrayList hostile{"QT_PLUGIN_PATH=/home/u/plugins",
                                 "QT_QPA_PLATFORM_PLUGIN_PATH=/home/u/plugins/platforms",
                                 "QT_DEBUG_PLUGINS=1",
                                 "QT_LOGGING_CONF=/home/u/log.ini",
                                 "LD_PRELOAD=/home/u/x.so",
                                 "OPENSSL_CONF=/home/u/openssl.cnf",
                                 "SSL_CERT_FILE=/home/u/ca.pem",
                                 "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/home/u/bus",
                                 "https_proxy=http://127.0.0.1:1",
                                 "PATH=/home/u/bin:/usr/bin",
                                 "HOME=/home/other",
                                 "THEPELORA_XRAY_CORE=/home/u/core",
                                 "THEPELORA_GEOIP_URL=http://127.0.0.1:1/geoip.dat",
                                 "THEPELORA_GEOSITE_URL=http://127.0.0.1:1/geosite.dat"};
    const QByteArrayList fixedPart{TunvaleEnvironment::fixedPath, "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=/home/u"};
    const auto ownsOnly = [](const QByteArray &own) {
        return [own](const QByteArray &path) { return path == own; };
    };
    const struct {
        const char *name;
        uid_t uid;
        QByteArrayList extra;
        QByteArray ownFolder;
        QByteArrayList expected;
    } cases[] = {
        {"a user: nothing of theirs", 1000, {}, {}, fixedPart},
        {"a user's own data folder stays", 1000, {"XDG_DATA_HOME=/home/u/data"}, "/home/u/data",
         fixedPart + QByteArrayList{"XDG_DATA_HOME=/home/u/data"}},
        {"a data folder of someone else's goes", 1000, {"XDG_DATA_HOME=/home/other/data"}, "/home/u/data", fixedPart},
        {"a relative data folder goes", 1000, {"XDG_DATA_HOME=data"}, "data", fixedPart},
        {"root keeps its overrides", 0, {"XDG_DATA_HOME=/home/u/data"}, "/home/u/data",
         fixedPart + QByteArrayList{"XDG_DATA_HOME=/home/u/data", "THEPELORA_XRAY_CORE=/home/u/core",
                                    "THEPELORA_GEOIP_URL=http://127.0.0.1:1/geoip.dat",
                                    "THEPELORA_GEOSITE_URL=http://127.0.0.1:1/geosite.dat"}},
    };
    for (const auto &c : cases) {
        const TunvaleEnvironment::Caller caller{c.uid, "/home/u", ownsOnly(c.ownFolder)};
        EXPECT_EQ(TunvaleEnvironment::fixed(hostile + c.extra, caller), c.expected) << c.name;
    }
    // A passwd entry without a usable home still gives a home.
    EXPECT_TRUE(TunvaleEnvironment::fixed({}, {1000, "", nullptr}).contains("HOME=/"));
}

// The program itself: with a library preloaded that watches getenv, tunvale clears the caller's
// environment before Qt reads any QT_* variable (the event dispatcher, plugin folders, logging are
// all chosen while QCoreApplication is built). --version builds the application and ends.
TEST(TunvaleEnvironmentTest, TheProgramClearsTheCallersVariablesBeforeQtReadsAny) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A copy without the file capability scripts/run gives the build's tunvale: the loader
    // ignores LD_PRELOAD for a program that gains one, and the probe would never load.
    const QString tunvaleCopy = folder.filePath(QStringLiteral("tunvale"));
    if (!QFileInfo(QStringLiteral(PELORA_TUNVALE)).isReadable())
        PELORA_SKIP_PRIVILEGED() << "tunvale is kept for its group (scripts/run), and this user is not in it yet";
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELORA_TUNVALE), tunvaleCopy));
    const QString report = folder.filePath(QStringLiteral("report"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PELORA_GETENV_PROBE));
    environment.insert(QStringLiteral("GETENV_PROBE_REPORT"), report);
    // The sanitised build's runtime would refuse a library loaded before it.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    for (const char *name : {"QT_NO_GLIB", "QT_PLUGIN_PATH", "QT_DEBUG_PLUGINS", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN",
                             "QT_FATAL_WARNINGS"})
        environment.insert(QString::fromLatin1(name), QStringLiteral("1"));
    QProcess tunvale;
    tunvale.setProcessEnvironment(environment);
    tunvale.start(tunvaleCopy, {QStringLiteral("--version")});
    ASSERT_TRUE(tunvale.waitForFinished(15000));
    EXPECT_EQ(tunvale.exitCode(), 0) << tunvale.readAllStandardError().toStdString();
    EXPECT_TRUE(tunvale.readAllStandardOutput().startsWith("tunvale ")) << "the probe kept tunvale from running";

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the probe was not loaded";
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].toStdString(), "cleared");
    // Qt did read its variables, only after the clearing.
    EXPECT_NE(lines[1].toStdString(), "read after: 0") << "the probe saw none of Qt's reads";
    const QByteArray before = lines.mid(2).join(' ').trimmed();
    EXPECT_TRUE(before.isEmpty()) << "Qt read the caller's " << before.toStdString();
}
