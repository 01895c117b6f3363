/*
 * Checks the helpers that read typed values from a JSON document, and the parse and dump wrappers.
 * Strict reads give a default for a missing or null key but throw on a wrong type, while the "Or"
 * reads fall back in that case too. Parsing reports bad or too deeply nested text as an empty
 * optional, so callers test the result and need not catch.
 */
#include "utils/json_reader.h"

#include <gtest/gtest.h>

TEST(JsonReader, StrictReadsUseDefaultsForMissingAndNull) {
    const Json doc = Json::parse(R"({"a":null,"n":5,"f":5.0,"s":"x","b":true,"l":["p","q"]})");
    EXPECT_EQ(json::string(doc, "missing", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(json::string(doc, "a", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(json::string(doc, "s"), QStringLiteral("x"));
    EXPECT_EQ(json::integer(doc, "n"), 5);
    EXPECT_DOUBLE_EQ(json::number(doc, "f"), 5.0);
    // An integer is accepted where a number is asked for; the reverse holds only for whole values,
    // as the 5.5 case below shows.
    EXPECT_DOUBLE_EQ(json::number(doc, "n"), 5.0);
    EXPECT_TRUE(json::boolean(doc, "b"));
    EXPECT_EQ(json::stringList(doc, "l"), (QStringList{QStringLiteral("p"), QStringLiteral("q")}));
    // Objects come back as a pointer, and null in the document gives nullptr instead of an
    // exception.
    EXPECT_EQ(json::object(doc, "a"), nullptr);
}

TEST(JsonReader, WrongTypeFailsTheDocument) {
    const Json doc = Json::parse(R"({"n":"5","f":5.5,"s":1,"l":["p",1],"o":[]})");
    EXPECT_THROW(json::integer(doc, "n"), JsonFormatException);
    EXPECT_THROW(json::integer(doc, "f"), JsonFormatException); // 5.5 is not an integer
    EXPECT_THROW(json::string(doc, "s"), JsonFormatException);
    // One element of the wrong type fails the whole list; the good "p" is not returned alone.
    EXPECT_THROW(json::stringList(doc, "l"), JsonFormatException);
    EXPECT_THROW(json::object(doc, "o"), JsonFormatException);
    // lenient reads fall back instead
    EXPECT_EQ(json::integerOr(doc, "n", 3), 3);
    EXPECT_EQ(json::stringOr(doc, "s", QStringLiteral("z")), QStringLiteral("z"));
}

TEST(JsonReader, ParseAndDumpNeverThrow) {
    EXPECT_FALSE(json::tryParse(std::string_view("{broken")).has_value());
    EXPECT_FALSE(json::tryParse(QString()).has_value());
    // The keys are out of alphabetical order, so sorting them would show in the dump.
    auto ok = json::tryParse(QStringLiteral("{\"b\":1,\"a\":5.0}"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(json::dump(*ok), "{\"b\":1,\"a\":5.0}"); // order and 5.0 kept
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so this string cannot be written out as
    // it stands.
    Json bad = std::string("\xff\xfe ok");
    EXPECT_NO_THROW(json::dump(bad));
}

TEST(JsonReader, DeepNestingIsRefusedNotOverflowed) {
    // Builds an object around depth arrays: nested(2) is {"a":[[]],"b":1}, three levels in all.
    // That is why maxParseDepth - 1 is the deepest that passes.
    const auto nested = [](int depth, const std::string &inner = "") {
        return "{\"a\":" + std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']') + ",\"b\":1}";
    };
    // The object counts as one level; brackets inside strings, escaped quotes included, do not.
    EXPECT_TRUE(json::tryParse(nested(json::maxParseDepth - 1)).has_value());
    // The inner string has six opening brackets and an escaped quote. Counting them, or ending the
    // string at that quote, would push the depth over the limit.
    EXPECT_TRUE(json::tryParse(nested(json::maxParseDepth - 1, "\"[[[\\\"{{{\"")).has_value());
    EXPECT_FALSE(json::tryParse(nested(json::maxParseDepth)).has_value());
    // Deep enough to exhaust the stack if the value were ever built and copied.
    EXPECT_FALSE(json::tryParse(nested(300000)).has_value());
    // Never closed and without an outer object: refused as well, and without running out of stack.
    EXPECT_FALSE(json::tryParse(std::string(300000, '[')).has_value());
}
