/*
 * Checks QSettingsPreferencesStore on real files: the size limit on load, the delay between a
 * write and the file, and the round trip of random keys and values. The store's own answers could
 * come from memory, so the tests also read the file's bytes or open a second store on the same
 * path. That second look comes only after the first store has flushed, been destroyed or been seen
 * to change the file.
 */
#include "preferences/preferences_store.h"

#include "support/test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QCoreApplication>
#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

const QString kSeenKey = QStringLiteral("onboarding_seen_v1");

// An INI file of exactly size bytes that stores kSeenKey as true.
QByteArray iniOfSize(qint64 size) {
    // QSettings splits an unquoted value at its commas, so "bool, 1" is read as a list of two
    // items that the store has to turn back into a bool.
    QByteArray ini = "[General]\nonboarding_seen_v1=bool, 1\npad=";
    // The pad takes what is left, less one byte for the closing newline. The text so far is 41
    // bytes, so a size of 100 gives 58 x's; size must be at least 42.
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
    // The limit is inclusive: a file of exactly kMaxFileBytes is still read, and one more byte
    // sets it aside.
    const Case cases[] = {
        {QSettingsPreferencesStore::kMaxFileBytes, false},
        {QSettingsPreferencesStore::kMaxFileBytes + 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // Made anew for each case and before the store, whose default path depends on the config
        // folder. A set-aside file from one case would otherwise be counted in the next.
        TempXdg xdg;
        const QString folder = xdg.configHome() + QStringLiteral("/ThePelora");
        const QString path = folder + QStringLiteral("/preferences.ini");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray content = iniOfSize(c.size);
        ASSERT_EQ(content.size(), c.size);
        {
            // The inner block closes the file, so all its bytes are written out before the store
            // opens it.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }

        LogCapture log;
        QSettingsPreferencesStore store;
        // Stops here if the store chose another path, before setBool below could write to a file
        // outside the temporary folder.
        ASSERT_EQ(store.filePath(), path);
        // After setting the file aside the key is unset, which reads as nullopt and not as false.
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
        // The old file is kept byte for byte under its new name, so an oversized file costs the
        // user the settings in use but not the data.
        EXPECT_EQ(old.readAll(), content);
        EXPECT_EQ(log.lines().filter(QStringLiteral("preferences: preferences file of")).size(), 1)
            << log.lines().join(u'\n').toStdString();

        // A fresh, small file takes its place.
        store.setBool(kSeenKey, true);
        EXPECT_EQ(store.getBool(kSeenKey), true);
        ASSERT_TRUE(store.flush());
        // The old content was above the limit, so a size under 1024 shows that none of its padding
        // was carried into the new file.
        EXPECT_LT(QFileInfo(path).size(), 1024);
        EXPECT_EQ(fileMode(path), 0600);
    }
}

namespace {

// A file that does not exist reads as empty. That lets the burst test take "before" when nothing
// has been written yet and still see the first write as a change.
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
    // A plain substring search, good for the one-letter keys used here: they need no escaping in
    // an INI file. A key "a" would also be found at the end of a longer one, as in "ba=".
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
    // The second case sets a to 1 and then to 2 in one burst, so the file must hold 2. The third
    // removes a key that the file already holds, which shows that a pending removal is written at
    // the store's end just as a pending value is.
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
        // Model and absent mirror the store, and a key that has been used is in one of them. In
        // the fourth case a is set, removed and set again, which ends with a and b in the model
        // and c in absent.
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
                    // For a removal op.value is an invalid QVariant, which is also what value()
                    // must give for a key that is gone.
                    EXPECT_EQ(store.value(op.key), op.value) << op.key.toStdString();
                }
                // Nothing since "before" was taken has run the event loop, so a difference here
                // means a write made inside setValue or remove.
                EXPECT_EQ(fileBytes(path), before) << "written before the loop turned";
                const bool last = i + 1 == tc.bursts.size();
                // Leaves the burst pending, so the store's destructor at the end of this block is
                // the only thing that can write it.
                if (last && !tc.lastBurstFlushedByLoop)
                    break;
                // Waits for the bytes to differ, so a burst written by the loop must really change
                // the file: a new case that sets the same values again would time out here.
                ASSERT_TRUE(waitUntil([&] { return fileBytes(path) != before; }));
                expectFileHolds(path, model, absent);
            }
        }
        // Repeated after the store is gone, since its destructor may write once more and must not
        // undo what the loop wrote.
        expectFileHolds(path, model, absent);
        // Holds for the last case too: removing keys that were never there still leaves a file,
        // readable by its owner only.
        EXPECT_EQ(fileMode(path), 0600);
    }
}

// The store writes the INI file itself and QSettings reads it back: random keys and values of
// every kind (quotes, backslashes, commas, a leading @, control characters, Cyrillic, emoji, a
// lone surrogate) come back as they were set, in rounds that each rewrite the whole file.
TEST(QSettingsPreferencesStoreTest, WhatIsWrittenReadsBackAsItWasSet) {
    // text() draws single UTF-16 units, and the emoji consists of two, so its halves also turn up
    // as lone surrogates.
    const QString pool = QStringLiteral("aZ09_-. ,;=#[]\"'\\@%$&*()\t\n\r\x01\x1f\x7f") + QStringLiteral("жЖёЁ€") + QString::fromUtf8("😀")
                         + QChar(0xd800) + QStringLiteral("abcdefABCDEF");
    // Narrower than the pool for values: no backslash, control characters or surrogates, and no
    // slash, which is added only between segments.
    const QString keyPool = QStringLiteral("aZ09_-. ,;=#[]\"'@%$&*()") + QStringLiteral("жЁ€");
    // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
    QRandomGenerator random(8117);
    const auto text = [&random](const QString &from, int maxLength) {
        QString out;
        // The bound is exclusive, so lengths run from 0 to maxLength and empty strings are among
        // the values.
        const int length = int(random.bounded(maxLength + 1));
        for (int i = 0; i < length; ++i)
            out += from[int(random.bounded(from.size()))];
        return out;
    };
    const QString path = QDir::tempPath() + QStringLiteral("/roundtrip-") + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".ini");
    QFile::remove(path);
    std::map<QString, QVariant> expected;
    for (int round = 0; round < 8; ++round) {
        {
            // Opens what the earlier rounds wrote and adds to it. The expected map also carries
            // over, so a value damaged in any rewrite shows up in a later comparison.
            QSettingsPreferencesStore store(path);
            for (int i = 0; i < 40; ++i) {
                QStringList segments;
                // One to three segments. The leading k keeps a segment from being empty, because
                // QSettings drops empty segments and the key would then change its name.
                for (int n = 1 + int(random.bounded(3)); n > 0; --n)
                    segments << QStringLiteral("k") + text(keyPool, 6);
                const QString key = segments.join(QLatin1Char('/'));
                QVariant value;
                switch (random.bounded(5)) {
                case 0: value = random.bounded(2) == 1; break;
                case 1: value = qint64(random.generate64()); break;
                case 2: {
                    QStringList list;
                    for (int n = int(random.bounded(4)); n > 0; --n)
                        list << text(pool, 8);
                    value = list;
                    break;
                }
                // QSettings marks its own encoded values with a leading @, as in @ByteArray(...),
                // so plain text that starts this way has to be escaped to come back as text.
                case 3: value = QStringLiteral("@") + text(pool, 10); break;
                default: value = text(pool, 20); break;
                }
                if (random.bounded(10) == 0 && !expected.empty()) {
                    auto it = expected.begin();
                    std::advance(it, random.bounded(int(expected.size())));
                    // Only this one key leaves the expected map. If k1/k2 is stored as well, it
                    // must outlive the removal of k1, unlike with QSettings::remove, which takes
                    // the keys below along.
                    store.remove(it->first);
                    expected.erase(it);
                    continue;
                }
                store.setValue(key, value);
                expected[key] = value;
            }
            ASSERT_TRUE(store.flush());
        }
        QSettingsPreferencesStore reopened(path);
        for (const auto &[key, value] : expected) {
            const QVariant read = reopened.value(key);
            EXPECT_EQ(read, value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QStringList
                                ? value
                                : QVariant(value.toString()))
                << "round " << round << ", key " << key.toStdString();
        }
    }
    QFile::remove(path);
}
