/*
 * Feeds hand-built protobuf bytes to the geosite decoder and compares the rule lists that come
 * out. The GeoWire builders nest records into entries and entries into a list, domainsByCategory
 * turns those bytes into a map from lower-cased category code to prefixed rules, and the
 * expectations look up codes or compare the map's keys. Many cases put a valid entry or record
 * behind a fault, so its presence or absence shows how far the fault reaches. The last test reads
 * the shipped geosite.dat instead and checks it against its own list of categories.
 */
#include "geo_site_proto.h"
#include "geo_test_support.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace GeoWire;
using GeoSiteProto::domainsByCategory;

namespace {

// A code the map lacks gives an empty list, just like a category without rules. Tests that must
// tell the two apart look at keys() or contains() instead.
QStringList rulesOf(const GeoSiteProto::DomainMap &map, const char *code) {
    return map.value(QString::fromUtf8(code));
}

// A valid entry "ok" with one rule, used to show what a fault keeps and what it drops.
QByteArray okEntry() {
    // Already wrapped as field 1 of the list, so it can be appended straight to other top-level
    // bytes.
    return bytesField(1, site("ok", {domain("ok.example", 2)}));
}

} // namespace

// A varint carries seven bits per byte, lowest group first, so ac 02 is 44 + (2 << 7) = 300. Nine
// bytes hold 63 bits, which leaves room for just one more in the tenth: 7f there counts as 01, and
// 02 counts as 0.
TEST(GeoSiteProto, VarintTakesTenBytesAtMostAndOnlyBitZeroOfTheTenth) {
    const QByteArray nineContinuations(9, char(0xff));
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<quint64> value;
    } cases[] = {
        {"one byte", QByteArray("\x05", 1), 5},
        {"two bytes", QByteArray("\xac\x02", 2), 300},
        {"max in ten bytes", nineContinuations + QByteArray("\x01", 1), ~quint64(0)},
        {"tenth byte's upper bits are dropped", nineContinuations + QByteArray("\x7f", 1), ~quint64(0)},
        {"tenth byte without bit zero", QByteArray(9, char(0x80)) + QByteArray("\x02", 1), 0},
        {"tenth byte still continues", QByteArray(10, char(0xff)) + QByteArray("\x01", 1), std::nullopt},
        {"cut short", QByteArray("\x80\x80", 2), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto read = GeoSiteProto::readVarint(c.bytes, 0);
        // Must be an ASSERT: if a value were read where none is expected, the lines below would
        // dereference an empty optional.
        ASSERT_EQ(read.has_value(), c.value.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(read->value, *c.value) << c.name;
            // next is the position just behind the varint, which is the whole input in each case
            // that has a value.
            EXPECT_EQ(read->next, c.bytes.size()) << c.name;
        }
    }
}

TEST(GeoSiteProto, EmptyInputGivesAnEmptyMap) {
    EXPECT_TRUE(domainsByCategory(QByteArray()).isEmpty());
}

TEST(GeoSiteProto, DomainTypesBecomeRulePrefixes) {
    // A missing type and type 0 both mean keyword, 1 is regexp, 2 domain and 3 full. Unknown
    // types, even the largest 64-bit value, fall back to domain rather than dropping the rule. The
    // rules keep the order of their records.
    const QByteArray bytes = list({site("mixed",
                                        {domain("plain"), domain("zero", 0), domain("^re$", 1), domain("sub.example", 2),
                                         domain("full.example", 3), domain("seven", 7), domain("huge", ~quint64(0))})});
    EXPECT_EQ(rulesOf(domainsByCategory(bytes), "mixed"),
              (QStringList{"keyword:plain", "keyword:zero", "regexp:^re$", "domain:sub.example", "full:full.example",
                           "domain:seven", "domain:huge"}));
}

TEST(GeoSiteProto, CodesAreLowerCasedAndALaterEntryReplacesAnEarlierOne) {
    // CN and cn meet under one key once lower-cased, and the later entry replaces the rules
    // instead of adding to them. The third code shows that the lower-casing also covers letters
    // outside ASCII.
    const QByteArray bytes = list({site("CN", {domain("first.cn", 2)}), site("cn", {domain("second.cn", 2)}),
                                   site("ÄRA", {domain("umlaut", 2)})});
    const auto map = domainsByCategory(bytes);
    // Three entries, two keys.
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(rulesOf(map, "cn"), QStringList{"domain:second.cn"});
    EXPECT_EQ(rulesOf(map, "ära"), QStringList{"domain:umlaut"});
}

TEST(GeoSiteProto, EntryWithoutUsableRulesLeavesAnEarlierEntryAlone) {
    // Two records that yield no rule: one has a type but no value field, the other has a value
    // field of length zero.
    const QByteArray noValues = bytesField(2, varintField(1, 2)) + bytesField(2, domain("", 2));
    // RU lower-cases to ru and would replace the first entry if it had a single usable rule. The
    // last entry has no earlier namesake, so it must not show up in the map at all.
    const QByteArray bytes = list({site("ru", {domain("kept.ru", 2)})}) + bytesField(1, bytesField(1, "RU") + noValues) +
                             list({site("empty", {varintField(1, 3)})});
    const auto map = domainsByCategory(bytes);
    EXPECT_EQ(map.keys(), QStringList{"ru"});
    EXPECT_EQ(rulesOf(map, "ru"), QStringList{"domain:kept.ru"});
}

TEST(GeoSiteProto, RecordFieldsInAnyOrderWithAttributesAndRepeats) {
    // An attribute has its own fields 1 and 2, the same numbers as a record's type and value. It
    // has to be skipped as one block, or its inner fields would be taken for the record's.
    const QByteArray attribute = bytesField(1, "cn") + varintField(2, 1);
    // What follows a key depends on its wire type: a varint for 0, eight bytes for 1, a length and
    // that many bytes for 2, four bytes for 5. A group runs from wire type 3 to the matching 4, so
    // the end of the nested group 8 must not be taken for the end of group 7.
    struct Case {
        const char *name;
        QByteArray record;
        const char *rule;
    } cases[] = {
        {"attributes are stepped over", domain("a.example", 2) + bytesField(3, attribute) + bytesField(3, attribute),
         "domain:a.example"},
        {"the later value wins", bytesField(2, "old.example") + varintField(1, 3) + bytesField(2, "new.example"),
         "full:new.example"},
        {"the later type wins", varintField(1, 1) + bytesField(2, "x") + varintField(1, 2), "domain:x"},
        {"type after value", bytesField(2, "late.example") + varintField(1, 3), "full:late.example"},
        {"unknown fields of every wire type", key(9, 0) + varint(300) + key(10, 1) + QByteArray(8, 'f') + key(11, 5) +
                                                  QByteArray(4, 'f') + bytesField(12, "junk") + domain("u.example", 2),
         "domain:u.example"},
        {"a group is stepped over to its end", key(7, 3) + varintField(1, 1) + bytesField(2, "inside") + key(8, 3) +
                                                   key(8, 4) + key(7, 4) + domain("g.example", 2),
         "domain:g.example"},
        {"value field with another wire type is skipped", key(2, 0) + varint(5) + domain("w.example", 3),
         "full:w.example"},
    };
    for (const Case &c : cases) {
        const auto map = domainsByCategory(list({site("c", {c.record})}));
        // Comparing the whole list also proves that a record with repeated fields gives one rule,
        // not one per value.
        EXPECT_EQ(rulesOf(map, "c"), QStringList{QString::fromUtf8(c.rule)}) << c.name;
    }
}

TEST(GeoSiteProto, CodeFoundAfterTheRecordsAndUnknownEntryFieldsSkipped) {
    // The code comes behind the record here, so a rule can't be filed under its category at the
    // moment it is read. Of two codes the first one counts, the opposite of a record, where the
    // later value wins.
    const QByteArray entry = bytesField(2, domain("later.example", 2)) + key(5, 0) + varint(1) + bytesField(1, "Late") +
                             bytesField(1, "ignored-second-code");
    const auto map = domainsByCategory(bytesField(1, entry));
    EXPECT_EQ(rulesOf(map, "late"), QStringList{"domain:later.example"});
}

TEST(GeoSiteProto, FaultsKeepWhatCameBefore) {
    // Cutting three bytes damages only the second record, yet the whole third entry is lost: its
    // length now reaches past the end of the data, so even the complete t.example record is not
    // used.
    const QByteArray third = bytesField(1, site("third", {domain("t.example", 2), domain("u.example", 2)}));
    const QByteArray twoEntries = list({site("one", {domain("1.example", 2)}), site("two", {domain("2.example", 2)})});
    // Faults in the top-level framing end the decoding, since the start of the next field is no
    // longer known; the ok entry behind them must therefore be missing. An entry that is well
    // framed but has no usable code costs only itself, and ok is still found. The length ~0 - 2 is
    // 2^64 - 3, which would read as -3 in a signed 64-bit number and point backwards if it were
    // added to the position unchecked.
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList keys;
    } cases[] = {
        {"cut inside the third entry", twoEntries + third.left(third.size() - 3), {"one", "two"}},
        {"cut inside the third entry's length", twoEntries + third.left(1) + QByteArray("\x80", 1), {"one", "two"}},
        {"key whose tenth byte continues", twoEntries + QByteArray(10, char(0x80)) + QByteArray("\x01", 1) + okEntry(),
         {"one", "two"}},
        {"wire type 6 at the top", twoEntries + key(3, 6) + okEntry(), {"one", "two"}},
        {"wire type 7 at the top", twoEntries + key(3, 7) + okEntry(), {"one", "two"}},
        {"entry length beyond every position", twoEntries + key(1, 2) + varint(~quint64(0) - 2) + okEntry(),
         {"one", "two"}},
        {"unknown top-level fields are skipped", key(4, 0) + varint(7) + key(5, 5) + QByteArray(4, 'x') + key(6, 4) +
                                                     twoEntries,
         {"one", "two"}},
        {"entry without a code is ignored", bytesField(1, bytesField(2, domain("no.code", 2))) + okEntry(), {"ok"}},
        {"code that is not UTF-8 is ignored", list({site("\xff\xfe", {domain("bad.code", 2)})}) + okEntry(), {"ok"}},
    };
    for (const Case &c : cases) {
        QStringList keys = domainsByCategory(c.bytes).keys();
        // Sorted so that the comparison doesn't depend on the order in which the map hands out its
        // keys.
        keys.sort();
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

TEST(GeoSiteProto, FaultInsideAnEntryKeepsItsEarlierRules) {
    // A fault in the entry's own framing, such as a length of 50 with five bytes left or wire type
    // 7, ends the entry, so after.example is lost. A fault inside a record costs that record
    // alone, because its length already tells where the next one starts. In c3 28 the first byte
    // announces a continuation byte that 28 is not.
    struct Case {
        const char *name;
        QByteArray tail; // bytes of the entry behind one good record
        QStringList rules;
    } cases[] = {
        {"record running past its entry", key(2, 2) + varint(50) + "short", {"domain:good.example"}},
        {"wire type 7 among records", key(4, 7) + bytesField(2, domain("after.example", 2)), {"domain:good.example"}},
        {"record with a value that is not UTF-8", bytesField(2, domain("\xc3\x28", 2)) + bytesField(2, domain("next.example", 2)),
         {"domain:good.example", "domain:next.example"}},
        {"record whose value runs past the record", bytesField(2, key(2, 2) + varint(9) + "abc") +
                                                        bytesField(2, domain("next.example", 3)),
         {"domain:good.example", "full:next.example"}},
        {"record with a broken key", bytesField(2, QByteArray(3, char(0x80))) + bytesField(2, domain("n.example", 2)),
         {"domain:good.example", "domain:n.example"}},
        {"empty record", bytesField(2, QByteArray()) + bytesField(2, domain("e.example", 2)),
         {"domain:good.example", "domain:e.example"}},
    };
    for (const Case &c : cases) {
        const QByteArray entry = bytesField(1, "c") + bytesField(2, domain("good.example", 2)) + c.tail;
        // The entry's own length is intact in these cases, so the ok entry behind it must come
        // through whatever happens inside.
        const auto map = domainsByCategory(bytesField(1, entry) + okEntry());
        EXPECT_EQ(rulesOf(map, "c"), c.rules) << c.name;
        EXPECT_EQ(rulesOf(map, "ok"), QStringList{"domain:ok.example"}) << c.name;
    }
}

TEST(GeoSiteProto, NestedGroupsStopAtTheDepthLimit) {
    // Puts all group starts before all group ends: depth 2 gives the bytes 4b 4b 4c 4c, as 9 << 3
    // is 48 in hex.
    const auto nested = [](int depth) {
        QByteArray open, close;
        for (int i = 0; i < depth; ++i) {
            open += key(9, 3);
            close += key(9, 4);
        }
        return open + close;
    };
    const auto recordWithGroups = [&](int depth) { return nested(depth) + domain("deep.example", 2); };
    // Taken from the decoder, so the tests on both sides of the boundary follow when the limit
    // changes.
    const int limit = GeoSiteProto::maxGroupDepth;
    EXPECT_EQ(rulesOf(domainsByCategory(list({site("c", {recordWithGroups(limit)})})), "c"),
              QStringList{"domain:deep.example"});
    // One level more is malformed: the record is ignored, the entry and the file go on.
    const auto tooDeep = domainsByCategory(list({site("c", {recordWithGroups(limit + 1)}), site("d", {domain("d.example", 2)})}));
    // The ignored record was the only one of its entry, and a category without rules gets no key.
    EXPECT_FALSE(tooDeep.contains("c"));
    EXPECT_EQ(rulesOf(tooDeep, "d"), QStringList{"domain:d.example"});

    // A hostile file of nothing but group starts neither overflows the stack nor loops.
    const QByteArray hostile = okEntry() + QByteArray(1 << 20, char(0x0b));
    // 0x0b is a group start for field 1 (1 << 3 | 3), here 1,048,576 times in a row. The ok entry
    // stands in front and is kept.
    EXPECT_EQ(domainsByCategory(hostile).keys(), QStringList{"ok"});
}

TEST(GeoSiteProto, UnterminatedGroupRunsToTheEndOfTheData) {
    // The last argument is the wire type of a key already read, and the result is the position
    // behind the field. 08 01 is a varint field inside the group; with no end key the group stops
    // at the end of the data, position 2.
    EXPECT_EQ(GeoSiteProto::skip(QByteArray("\x08\x01", 2), 0, 3), 2);
    // 0c is the end key of field 1, and the result lies just behind it.
    EXPECT_EQ(GeoSiteProto::skip(QByteArray("\x08\x01\x0c", 3), 0, 3), 3);
    EXPECT_EQ(GeoSiteProto::skip(QByteArray("\x0e", 1), 0, 3), std::nullopt); // wire type 6 inside
    // A fixed eight-byte field gives 0 + 8 even for empty data, so the caller has to compare the
    // result with the size before reading on.
    EXPECT_EQ(GeoSiteProto::skip(QByteArray(), 0, 1), 8);                    // not checked against the end
}

TEST(GeoSiteProto, ShippedGeositeHoldsTheRoutingProfilesCategories) {
    // The folder macro has to expand to a string literal, because it is joined to the file name at
    // compile time.
    QFile file(QStringLiteral(PELORA_SHIPPED_GEO_DIR "/geosite.dat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The same limits, 1000 to 500000 bytes, within which the readiness tests accept a
    // geosite.dat.
    EXPECT_GE(bytes.size(), 1000);
    EXPECT_LE(bytes.size(), 500000);
    const auto map = domainsByCategory(bytes);
    for (const char *code : {"category-ads-all", "ru", "su", "private", "whitelist"})
        EXPECT_FALSE(rulesOf(map, code).isEmpty()) << code;
    EXPECT_TRUE(rulesOf(map, "ru").contains("domain:ru"));
    EXPECT_TRUE(rulesOf(map, "category-ads-all").contains("full:an.yandex.ru"));

    // The categories list names each category with its rule count.
    QFile categories(QStringLiteral(PELORA_SHIPPED_GEO_DIR "/geosite.categories.txt"));
    ASSERT_TRUE(categories.open(QIODevice::ReadOnly));
    // A line has the form "code: count". Skipping empty parts keeps a newline at the end of the
    // file from counting as another category.
    const QStringList lines = QString::fromUtf8(categories.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), map.size());
    for (const QString &line : lines) {
        const QStringList parts = line.split(QStringLiteral(": "));
        // Guards the access to parts[1] below.
        ASSERT_EQ(parts.size(), 2) << qPrintable(line);
        EXPECT_EQ(map.value(parts[0]).size(), parts[1].toInt()) << qPrintable(line);
    }
}
