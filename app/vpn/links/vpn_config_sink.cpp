/*
 * Takes a configuration as a stream of key and value calls and produces JSON, either as UTF-16
 * text in a growing buffer or as a tree. key() merely stores the name for the value call that
 * follows, so inside an object it must come first, and begin and end calls must pair up. The text
 * sink runs each value through open(), which writes separator, indentation and key; the tree sink
 * asks slot() where the value goes. The stacks mLevels and mOpen track the containers still open.
 */
#include "vpn/links/vpn_config_sink.h"

#include <algorithm>
#include <charconv>

namespace {

// A surrogate without its other half: text UTF-8 cannot carry as it is.
bool sinkHasLoneSurrogate(QStringView value) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (!value[i].isSurrogate())
            continue;
        // Catches a low half that comes first, a high half at the end and a high half followed by
        // something else. The end test must precede the look at i + 1.
        if (!value[i].isHighSurrogate() || i + 1 == value.size() || !value[i + 1].isLowSurrogate())
            return true;
        ++i;
    }
    return false;
}

// nlohmann's form of a JSON string as it reaches our UTF-16 text: the value goes out as UTF-8,
// invalid sequences replaced, and is decoded again. Only text with a lone surrogate can differ
// from itself, so only that takes the long way.
QString sinkQuotedViaUtf8(QStringView value) {
    return QString::fromStdString(json::dump(Json(value.toUtf8().toStdString())));
}

bool sinkNeedsEscape(char16_t c) { return c < 0x20 || c == u'"' || c == u'\\'; }

// The escapes nlohmann writes without ensure_ascii: the short forms, else \u00xx in lower case.
QLatin1StringView sinkEscape(char16_t c, char (&buffer)[6]) {
    switch (c) {
    case u'"':
        return QLatin1StringView("\\\"");
    case u'\\':
        return QLatin1StringView("\\\\");
    case u'\b':
        return QLatin1StringView("\\b");
    case u'\f':
        return QLatin1StringView("\\f");
    case u'\n':
        return QLatin1StringView("\\n");
    case u'\r':
        return QLatin1StringView("\\r");
    case u'\t':
        return QLatin1StringView("\\t");
    default: {
        static const char digits[] = "0123456789abcdef";
        buffer[0] = '\\';
        buffer[1] = 'u';
        buffer[2] = '0';
        buffer[3] = '0';
        buffer[4] = digits[(c >> 4) & 0xF];
        buffer[5] = digits[c & 0xF];
        return QLatin1StringView(buffer, 6);
    }
    }
}

} // namespace

void VpnConfigTextSink::reserveMore(qsizetype n) {
    // Doubling keeps repeated appends cheap; the second term covers one long text: with capacity
    // 4096, size 4000 and n 10000 the new capacity is 14000.
    const qsizetype capacity = std::max(mCapacity * 2, mSize + n);
    auto heap = std::make_unique<char16_t[]>(size_t(capacity));
    std::copy(mData, mData + mSize, heap.get());
    // Only after the copy, because mData may point into the block this releases. Pointers obtained
    // from grow() earlier are invalid from here on.
    mHeap = std::move(heap);
    mData = mHeap.get();
    mCapacity = capacity;
}

void VpnConfigTextSink::append(QStringView text) {
    std::copy(text.utf16(), text.utf16() + text.size(), grow(text.size()));
}

void VpnConfigTextSink::append(QLatin1StringView text) {
    // Through uchar, since a signed char of 0xE9 would otherwise widen to 0xFFE9.
    std::transform(text.begin(), text.end(), grow(text.size()), [](char c) { return char16_t(uchar(c)); });
}

// Copies stretches that need no escape in one piece, with run marking where the pending stretch
// starts. For a"b it writes a, then the escaped quote, sets run to 2 and writes b after the loop.
void VpnConfigTextSink::appendQuoted(QStringView value) {
    const qsizetype start = mSize;
    append(u'"');
    const char16_t *const in = value.utf16();
    qsizetype run = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = in[i];
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        if (!surrogate && !sinkNeedsEscape(c))
            continue;
        if (surrogate) {
            // A complete pair stays part of the pending stretch; both halves are stepped over.
            if (c <= 0xDBFF && i + 1 < value.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            // Rewinds past the opening quote and whatever was already written, because the
            // replacement covers the whole value and brings its own quotes.
            mSize = start;
            append(sinkQuotedViaUtf8(value));
            return;
        }
        append(QStringView(in + run, i - run));
        char buffer[6];
        append(sinkEscape(c, buffer));
        run = i + 1;
    }
    append(QStringView(in + run, value.size() - run));
    append(u'"');
}

QString VpnConfigTextSink::readBack(const QString &value) {
    if (!sinkHasLoneSurrogate(value))
        return value;
    const auto parsed = json::tryParse(sinkQuotedViaUtf8(value));
    return parsed && parsed->is_string() ? json::toQString(*parsed) : QString();
}

void VpnConfigTextSink::newLine(qsizetype depth) {
    char16_t *at = grow(1 + depth * mIndent);
    *at = u'\n';
    // grow() has already advanced mSize, so the fill ends exactly at the reserved space. The
    // indent must not be negative here, which close() checks.
    std::fill(at + 1, mData + mSize, u' ');
}

bool VpnConfigTextSink::open(bool isNull) {
    // The root value has no separator, indentation or key.
    if (mLevels.isEmpty())
        return true;
    Level &level = mLevels.back();
    // Leaves before level.empty is cleared, so a dropped member causes no comma, and an object of
    // nothing but nulls closes as {}.
    if (level.object && isNull)
        return false;
    // The separator, the line break and indentation, the quoted key and its colon, in one go.
    const bool pretty = mIndent >= 0;
    const qsizetype indent = pretty ? mLevels.size() * mIndent : 0;
    // The 3 stands for two quotes and the colon. A second member "tag" at depth 1 with indent 2
    // takes 1 + (1 + 2) + (3 + 3 + 1) = 11 characters. The sum must match what is written below,
    // as grow() already counts it as content.
    const qsizetype keySize = level.object ? qsizetype(mKey.size()) + 3 + (pretty ? 1 : 0) : 0;
    char16_t *at = grow((level.empty ? 0 : 1) + (pretty ? 1 + indent : 0) + keySize);
    if (!level.empty)
        *at++ = u',';
    level.empty = false;
    if (pretty) {
        *at++ = u'\n';
        at = std::fill_n(at, indent, u' ');
    }
    if (level.object) {
        *at++ = u'"';
        at = std::transform(mKey.begin(), mKey.end(), at, [](char c) { return char16_t(uchar(c)); });
        *at++ = u'"';
        *at++ = u':';
        if (pretty)
            *at++ = u' ';
    }
    return true;
}

void VpnConfigTextSink::close(char16_t bracket) {
    // A copy, since the entry is popped before it is used. The pop comes first so that the bracket
    // is indented at the parent's depth; an empty container stays on one line.
    const Level level = mLevels.back();
    mLevels.pop_back();
    if (!level.empty && mIndent >= 0)
        newLine(mLevels.size());
    append(bracket);
}

void VpnConfigTextSink::key(std::string_view name) { mKey.assign(name); }

void VpnConfigTextSink::beginObject() {
    // Must run before the new level is pushed: separator and key belong to the parent.
    open(false);
    append(u'{');
    mLevels.append({true, true});
}

void VpnConfigTextSink::endObject() { close(u'}'); }

void VpnConfigTextSink::beginArray() {
    open(false);
    append(u'[');
    mLevels.append({false, true});
}

void VpnConfigTextSink::endArray() { close(u']'); }

void VpnConfigTextSink::text(QStringView value) {
    open(false);
    appendQuoted(value);
}

void VpnConfigTextSink::number(qint64 value) {
    open(false);
    // The longest qint64 takes 20 characters with its sign, so to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    append(QLatin1StringView(digits, end - digits));
}

void VpnConfigTextSink::boolean(bool value) {
    open(false);
    append(value ? QLatin1StringView("true") : QLatin1StringView("false"));
}

void VpnConfigTextSink::null() {
    // Written in a list or as the root; in an object the member is dropped along with its key.
    if (open(true))
        append(QLatin1StringView("null"));
}

Json VpnConfigJsonSink::jsonText(QStringView text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii)
        return Json(text.toUtf8().toStdString());
    // Below 0x80 a UTF-16 unit and its UTF-8 byte have the same value, so narrowing loses nothing.
    std::string bytes(size_t(text.size()), '\0');
    std::transform(text.begin(), text.end(), bytes.begin(), [](QChar c) { return char(c.unicode()); });
    return Json(std::move(bytes));
}

// The reference holds only until the same container grows, so callers assign through it at once.
// In a list a null placeholder is added first and then overwritten.
Json &VpnConfigJsonSink::slot() {
    if (mOpen.empty())
        return mRoot;
    Json &container = *mOpen.back();
    if (container.is_object())
        return container[mKey];
    container.push_back(nullptr);
    return container.back();
}

void VpnConfigJsonSink::key(std::string_view name) { mKey.assign(name); }

void VpnConfigJsonSink::beginObject() {
    Json &object = slot();
    // The type has to be set before the next slot() call, which tells objects from lists by it.
    object = Json::object();
    mOpen.push_back(&object);
}

void VpnConfigJsonSink::endObject() { mOpen.pop_back(); }

void VpnConfigJsonSink::beginArray() {
    Json &array = slot();
    array = Json::array();
    mOpen.push_back(&array);
}

void VpnConfigJsonSink::endArray() { mOpen.pop_back(); }

void VpnConfigJsonSink::text(QStringView value) { slot() = jsonText(value); }

void VpnConfigJsonSink::number(qint64 value) { slot() = value; }

void VpnConfigJsonSink::boolean(bool value) { slot() = value; }

void VpnConfigJsonSink::null() { slot() = nullptr; }
