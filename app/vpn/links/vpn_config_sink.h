#pragma once

#include "utils/json_reader.h"

#include <QtCore/QString>
#include <QtCore/QVarLengthArray>

#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

// A configuration fed value by value in document order, so that the share-link converters can
// write their text straight away (a subscription converts thousands of links) or build the
// ordered_json tree, from one description. An object's member is key() then its value; each key
// is given once per object.
class VpnConfigSink {
public:
    virtual ~VpnConfigSink() = default;

    // The next member's name: ASCII that needs no escaping.
    virtual void key(std::string_view name) = 0;
    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    virtual void text(QStringView value) = 0;
    virtual void number(qint64 value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void null() = 0;
    // False for a sink that reads only the proxy outbound: the converters then leave out the
    // fixed parts around it (log, inbounds, the direct and blackhole outbounds, dns, routing).
    virtual bool wantsFrame() const { return true; }

    void textMember(std::string_view name, QStringView value) {
        key(name);
        text(value);
    }
    // Empty text is left out (a null member).
    void textOrNullMember(std::string_view name, QStringView value) {
        key(name);
        if (value.isEmpty())
            null();
        else
            text(value);
    }
    void numberMember(std::string_view name, qint64 value) {
        key(name);
        number(value);
    }
    void booleanMember(std::string_view name, bool value) {
        key(name);
        boolean(value);
    }
    void nullMember(std::string_view name) {
        key(name);
        null();
    }
    // "outbounds": [{"tag": "proxy", "protocol": protocol, "settings": ... the caller goes on
    // with the value of "settings".
    void beginProxyOutbound(QStringView protocol) {
        key("outbounds");
        beginArray();
        beginObject();
        textMember("tag", u"proxy");
        textMember("protocol", protocol);
        key("settings");
    }
};

// The text json::dump(value, indent) gives of the value once removeJsonNullEntries dropped its
// null members (null items of lists stay), byte for byte, written as UTF-16 without the detour
// through UTF-8: the order of members as fed, nlohmann's escapes and indentation, invalid
// UTF-16 replaced as the UTF-8 detour would.
class VpnConfigTextSink final : public VpnConfigSink {
public:
    // indent < 0: the compact form.
    explicit VpnConfigTextSink(int indent = -1) : mIndent(indent) {}
    VpnConfigTextSink(const VpnConfigTextSink &) = delete;
    VpnConfigTextSink &operator=(const VpnConfigTextSink &) = delete;

    void key(std::string_view name) override;
    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;
    void text(QStringView value) override;
    void number(qint64 value) override;
    void boolean(bool value) override;
    void null() override;

    // The text once every container is closed.
    QString take() const { return QString(reinterpret_cast<const QChar *>(mData), mSize); }

    // A text as it reads back from the JSON text written of it (itself, unless it holds UTF-16
    // that UTF-8 cannot carry).
    static QString readBack(const QString &value);

private:
    struct Level {
        bool object;
        bool empty;
    };
    // Separator, indentation and key before a value; false for a null member, which is left out.
    bool open(bool isNull);
    void close(char16_t bracket);
    void newLine(qsizetype depth);
    // Room for n more characters at the end, which the caller fills.
    char16_t *grow(qsizetype n) {
        if (mSize + n > mCapacity)
            reserveMore(n);
        char16_t *at = mData + mSize;
        mSize += n;
        return at;
    }
    void reserveMore(qsizetype n);
    void append(char16_t c) { *grow(1) = c; }
    void append(QStringView text);
    void append(QLatin1StringView text);
    void appendQuoted(QStringView value);

    int mIndent;
    // Written on the stack, then copied once into a string of the exact size: a subscription's
    // thousands of texts stay in memory, and a growing string would leave each oversized.
    char16_t mInline[4096];
    std::unique_ptr<char16_t[]> mHeap;
    char16_t *mData = mInline;
    qsizetype mSize = 0;
    qsizetype mCapacity = std::size(mInline);
    QVarLengthArray<Level, 16> mLevels;
    std::string mKey; // a copy: a caller's name may not outlive the value that follows it
};

// The same values as an ordered_json tree, null members kept.
class VpnConfigJsonSink final : public VpnConfigSink {
public:
    void key(std::string_view name) override;
    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;
    void text(QStringView value) override;
    void number(qint64 value) override;
    void boolean(bool value) override;
    void null() override;

    Json take() { return std::move(mRoot); }

    // A JSON string of the text; most values of a link are ASCII, which skips the UTF-8 encoder.
    static Json jsonText(QStringView text);

private:
    // The value fed next: a new member of the open object, a new item of the open list, or the root.
    Json &slot();

    Json mRoot;
    // The open containers, outermost first. Only the innermost grows, so the pointers to the
    // outer ones stay valid.
    std::vector<Json *> mOpen;
    std::string mKey; // a copy: a caller's name may not outlive the value that follows it
};

