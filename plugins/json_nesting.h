#pragma once

#include <string_view>

// nlohmann's ordered_json copies values recursively while it builds objects, so a document nested
// a few hundred thousand levels deep overflows the stack even where nothing reads the deep part.
// Every parse of outside text checks the depth first.
inline constexpr int maxJsonNesting = 512;

// Counts bracket depth outside strings. Exact for valid JSON; for invalid text the parser fails
// before it builds anything deeper than the prefix counted here.
inline bool jsonNestingWithin(std::string_view text, int limit = maxJsonNesting) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

// Parses bytes into J, or J's discarded value when they are not JSON or nest too deep.
template <typename J, typename Bytes>
J parseBoundedJson(const Bytes &bytes) {
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (!jsonNestingWithin(text))
        return J(J::value_t::discarded);
    return J::parse(text.begin(), text.end(), nullptr, false);
}
