#include "linux/tunvale_environment.h"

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
