#include "preferences/preferences_store.h"

#include "support/test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kSeenKey = QStringLiteral("onboarding_seen_v1");

// An INI file of exactly size bytes that stores kSeenKey as true.
QByteArray iniOfSize(qint64 size) {
    QByteArray ini = "[General]\nonboarding_seen_v1=bool, 1\npad=";
    ini += QByteArray(size - ini.size() - 1, 'x');
    ini += '\n';
    return ini;
}

} // namespace

TEST(QSettingsPreferencesStoreTest, OversizedFileIsSetAsideAndTheDefaultsApply) {
    struct Case {
        qint64 size;
        bool setAside;
    };
    const Case cases[] = {
        {QSettingsPreferencesStore::kMaxFileBytes, false},
        {QSettingsPreferencesStore::kMaxFileBytes + 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        TempXdg xdg;
        const QString folder = xdg.configHome() + QStringLiteral("/ThePelora");
        const QString path = folder + QStringLiteral("/preferences.ini");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray content = iniOfSize(c.size);
        ASSERT_EQ(content.size(), c.size);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }

        LogCapture log;
        QSettingsPreferencesStore store;
        ASSERT_EQ(store.filePath(), path);
        EXPECT_EQ(store.getBool(kSeenKey), c.setAside ? std::nullopt : std::optional<bool>(true));
        const QStringList aside = QDir(folder).entryList({QStringLiteral("preferences.ini.oversized-*")}, QDir::Files);
        if (!c.setAside) {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_TRUE(log.lines().filter(QStringLiteral("preferences:")).isEmpty());
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        QFile old(folder + QLatin1Char('/') + aside[0]);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), content);
        EXPECT_EQ(log.lines().filter(QStringLiteral("preferences: preferences file of")).size(), 1)
            << log.lines().join(u'\n').toStdString();

        // A fresh, small file takes its place.
        store.setBool(kSeenKey, true);
        EXPECT_EQ(store.getBool(kSeenKey), true);
        EXPECT_LT(QFileInfo(path).size(), 1024);
        EXPECT_EQ(fileMode(path), 0600);
    }
}
