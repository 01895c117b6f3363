#include "test_support.h"

#include "vpn/links/vpn_config_sink.h"
#include "vpn/links/vpn_share_link_converter.h"

#include <random>

namespace {

// Feeds every value to each of its sinks.
class SinkTee final : public VpnConfigSink {
public:
    explicit SinkTee(std::vector<VpnConfigSink *> sinks) : mSinks(std::move(sinks)) {}
    void key(std::string_view name) override { each([&](VpnConfigSink &s) { s.key(name); }); }
    void beginObject() override { each([](VpnConfigSink &s) { s.beginObject(); }); }
    void endObject() override { each([](VpnConfigSink &s) { s.endObject(); }); }
    void beginArray() override { each([](VpnConfigSink &s) { s.beginArray(); }); }
    void endArray() override { each([](VpnConfigSink &s) { s.endArray(); }); }
    void text(QStringView value) override { each([&](VpnConfigSink &s) { s.text(value); }); }
    void number(qint64 value) override { each([&](VpnConfigSink &s) { s.number(value); }); }
    void boolean(bool value) override { each([&](VpnConfigSink &s) { s.boolean(value); }); }
    void null() override { each([](VpnConfigSink &s) { s.null(); }); }

private:
    template <typename F>
    void each(F f) {
        for (VpnConfigSink *sink : mSinks)
            f(*sink);
    }
    std::vector<VpnConfigSink *> mSinks;
};

// Texts the escaping and the UTF-8 detour treat each in their own way.
QStringList sinkTestTexts() {
    QStringList texts = {QString(), QStringLiteral("plain"), QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"),
                         QStringLiteral("/path?ed=2048"), QStringLiteral("Узел €"), QStringLiteral("\U0001F1F3\U0001F1F1 NL"),
                         QString(QChar(0x7F)) + QStringLiteral("del")};
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    texts << controls;
    // Surrogates without their other half, alone, at either end, and a pair the wrong way round.
    texts << QString(QChar(0xD83D)) << QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b")
          << QStringLiteral("end") + QChar(0xD83D) << QString(QChar(0xDE00)) + QChar(0xD83D)
          << QStringLiteral("\U0001F600") + QChar(0xD83D) + QStringLiteral("\"");
    return texts;
}

// A random document: objects and lists of every kind of value, null members among them, some
// containers left empty or emptied by their nulls.
void writeRandomValue(VpnConfigSink &out, std::mt19937 &random, int depth) {
    static const QStringList texts = sinkTestTexts();
    const auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    static const char *const keys[] = {"tag", "settings", "Host", "a", "streamSettings", "x_y"};
    const int kind = depth >= 4 ? pick(4) : pick(7);
    switch (kind) {
    case 0:
        out.text(texts[pick(int(texts.size()))]);
        return;
    case 1: {
        static const qint64 numbers[] = {0, 1, -1, 443, 65535, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
        out.number(numbers[pick(int(std::size(numbers)))]);
        return;
    }
    case 2:
        out.boolean(pick(2) == 1);
        return;
    case 3:
        out.null();
        return;
    case 4:
    case 5: {
        out.beginObject();
        for (int n = pick(5); n > 0; --n) {
            out.key(keys[pick(int(std::size(keys)))] + std::string(1, char('0' + n)));
            writeRandomValue(out, random, depth + 1);
        }
        out.endObject();
        return;
    }
    default:
        out.beginArray();
        for (int n = pick(4); n > 0; --n)
            writeRandomValue(out, random, depth + 1);
        out.endArray();
    }
}

} // namespace

TEST(VpnConfigSink, TextIsTheTreeDumpedWithoutItsNulls) {
    std::mt19937 random(20240607);
    for (int document = 0; document < 400; ++document) {
        VpnConfigJsonSink tree;
        VpnConfigTextSink pretty(2);
        VpnConfigTextSink compact;
        SinkTee tee({&tree, &pretty, &compact});
        writeRandomValue(tee, random, document % 3 == 0 ? 4 : 0);
        Json value = tree.take();
        removeJsonNullEntries(value);
        ASSERT_EQ(pretty.take(), json::dumpQ(value, 2)) << document;
        ASSERT_EQ(compact.take(), json::dumpQ(value)) << document;
    }
}

TEST(VpnConfigSink, ReadBackIsWhatTheWrittenTextReadsAs) {
    for (const QString &text : sinkTestTexts()) {
        VpnConfigTextSink out;
        out.beginObject();
        out.textMember("remarks", text);
        out.endObject();
        const auto read = json::tryParse(out.take());
        ASSERT_TRUE(read) << qPrintable(text.toHtmlEscaped());
        EXPECT_EQ(VpnConfigTextSink::readBack(text), json::toQString(read->at("remarks"))) << qPrintable(text.toHtmlEscaped());
    }
}
