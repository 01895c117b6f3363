#include "preferences/preferences_store.h"

#include "support/test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <vector>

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

namespace {

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a later run reads: a store over the file, after the one that wrote it is gone.
void expectFileHolds(const QString &path, const std::map<QString, QVariant> &expected, const QStringList &absent) {
    QSettingsPreferencesStore fresh(path);
    for (const auto &[key, value] : expected)
        EXPECT_EQ(fresh.value(key), value) << key.toStdString();
    for (const QString &key : absent)
        EXPECT_FALSE(fresh.contains(key)) << key.toStdString();
    // And the bytes themselves, past any copy Qt keeps in memory.
    const QByteArray bytes = fileBytes(path);
    for (const auto &[key, value] : expected)
        EXPECT_TRUE(bytes.contains(key.toUtf8() + '=')) << key.toStdString();
    for (const QString &key : absent)
        EXPECT_FALSE(bytes.contains(key.toUtf8() + '=')) << key.toStdString();
}

} // namespace

// A write is read back at once; the file changes only when the event loop turns (one write per
// burst), and whatever is still pending reaches the file when the store goes.
TEST(QSettingsPreferencesStoreTest, BurstsReachTheFileOnceTheLoopTurnsOrTheStoreGoes) {
    struct Op {
        QString key;
        QVariant value; // invalid: remove
    };
    struct Case {
        const char *name;
        std::vector<std::vector<Op>> bursts; // the loop turns between bursts
        bool lastBurstFlushedByLoop;         // else only the store's end writes it
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    const QVariant list(QStringList{QStringLiteral("x"), QStringLiteral("y")});
    const Case cases[] = {
        {"one burst, store gone before the loop turns",
         {{{a, QVariant(qint64(1))}, {b, QVariant(QStringLiteral("true"))}, {c, QVariant(true)}, {b, {}}}},
         false},
        {"one burst, written at the loop's turn",
         {{{a, QVariant(qint64(1))}, {b, list}, {a, QVariant(qint64(2))}}},
         true},
        {"removal of a key already in the file, store gone at once",
         {{{a, QVariant(qint64(1))}, {b, QVariant(QStringLiteral("kept"))}}, {{a, {}}, {c, list}}},
         false},
        {"several bursts, each written at its turn",
         {{{a, QVariant(true)}}, {{a, {}}, {b, QVariant(false)}}, {{a, QVariant(QStringLiteral("again"))}, {c, {}}}},
         true},
        {"only removals of missing keys", {{{a, {}}, {c, {}}}}, false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        TempXdg xdg;
        const QString path = xdg.configHome() + QStringLiteral("/ThePelora/preferences.ini");
        std::map<QString, QVariant> model;
        QStringList absent;
        {
            QSettingsPreferencesStore store(path);
            for (size_t i = 0; i < tc.bursts.size(); ++i) {
                const QByteArray before = fileBytes(path);
                for (const Op &op : tc.bursts[i]) {
                    if (op.value.isValid()) {
                        store.setValue(op.key, op.value);
                        model[op.key] = op.value;
                        absent.removeAll(op.key);
                    } else {
                        store.remove(op.key);
                        model.erase(op.key);
                        absent.append(op.key);
                    }
                    EXPECT_EQ(store.value(op.key), op.value) << op.key.toStdString();
                }
                EXPECT_EQ(fileBytes(path), before) << "written before the loop turned";
                const bool last = i + 1 == tc.bursts.size();
                if (last && !tc.lastBurstFlushedByLoop)
                    break;
                ASSERT_TRUE(waitUntil([&] { return fileBytes(path) != before; }));
                expectFileHolds(path, model, absent);
            }
        }
        expectFileHolds(path, model, absent);
        EXPECT_EQ(fileMode(path), 0600);
    }
}
