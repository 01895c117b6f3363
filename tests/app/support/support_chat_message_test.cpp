/*
 * Checks how a support message is read from JSON and how a list of messages is put in time order.
 * describeMessage() flattens the parsed fields, or a format error, into one string, so good and
 * bad input share one table.
 */
#include "support_test_support.h"

#include "support/support_chat_message.h"

namespace {

// "id|text|fromUser|createdAt (own zone)|imageUrl", or "fails".
QString describeMessage(const Json &object, const QString &id) {
    // Only a format error counts as "fails"; another exception would escape and fail the test.
    try {
        const SupportChatMessage m = SupportChatMessage::fromJsonMap(object, id);
        return QStringList{m.id, m.text, m.fromUser ? QStringLiteral("user") : QStringLiteral("team"),
                           m.createdAt.toIsoString(), m.imageUrl.value_or(QStringLiteral("(none)"))}
            .join(u'|');
    } catch (const JsonFormatException &) {
        return QStringLiteral("fails");
    }
}

} // namespace

TEST(SupportChatMessageTest, BuildsFromAnObjectWhoseIdComesApart) {
    // Missing or null fields take defaults: empty text, the team as sender, no image, the epoch as
    // time. An unusable createdAt, even a number, also becomes the epoch, but a wrong type in the
    // other fields throws.
    const struct {
        Json object;
        const char *expected;
    } rows[] = {
        {{{"text", "Привет"}, {"fromUser", true}, {"createdAt", "2026-01-02T03:04:05.000006+03:00"}, {"imageUrl", " https://x/a.png "}},
         "m|Привет|user|2026-01-02T00:04:05.000006Z| https://x/a.png "},
        {{{"text", "z"}, {"createdAt", "2026-01-02T03:04:05Z"}}, "m|z|team|2026-01-02T03:04:05.000Z|(none)"},
        // No zone designator: local time, kept as such.
        {{{"createdAt", "2026-01-02T03:04:05.250"}}, "m||team|2026-01-02T03:04:05.250|(none)"},
        {{{"text", nullptr}, {"fromUser", nullptr}, {"imageUrl", nullptr}}, "m||team|1970-01-01T00:00:00.000Z|(none)"},
        {Json::object(), "m||team|1970-01-01T00:00:00.000Z|(none)"},
        {{{"createdAt", "позже"}}, "m||team|1970-01-01T00:00:00.000Z|(none)"},
        {{{"createdAt", 1735689600}}, "m||team|1970-01-01T00:00:00.000Z|(none)"},
        {{{"text", 5}}, "fails"},
        {{{"fromUser", "true"}}, "fails"},
        {{{"imageUrl", {"a"}}}, "fails"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(describeMessage(row.object, QStringLiteral("m")), QString::fromUtf8(row.expected)) << json::dump(row.object);
}

TEST(SupportChatMessageTest, SortsOldestFirstByMicroseconds) {
    const auto at = [](const char *id, const char *time) {
        return SupportChatMessage::fromJsonMap({{"createdAt", time}}, QString::fromLatin1(id));
    };
    // "a" is 02:00 at +02:00, so 00:00:00.000001Z. The three lie one microsecond apart and would
    // tie at millisecond precision.
    SupportChatMessageList list = {at("c", "2026-01-01T00:00:00.000003Z"), at("a", "2026-01-01T02:00:00.000001+02:00"),
                                   at("b", "2026-01-01T00:00:00.000002Z")};
    sortSupportMessagesOldestFirst(list);
    EXPECT_EQ(list[0].id + list[1].id + list[2].id, QStringLiteral("abc"));
}
