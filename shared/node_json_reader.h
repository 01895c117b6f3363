#pragma once

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

// A node's configuration comes from a subscription server or a paste. Read whole, a dense
// document of a few megabytes costs seconds and hundreds of megabytes in every copy the pipeline
// makes, before anything could refuse it. This reader counts while it parses and stops at the
// first value past a limit, so what it accepts is small by construction.
namespace NodeJsonReader {

using Json = nlohmann::ordered_json;

struct Limits {
    int depth = 32;                    // nested arrays and objects
    std::size_t values = 100'000;      // every value, keys not counted
    std::size_t stringBytes = 64 << 10; // one string or key
    std::size_t textBytes = 4 << 20;   // all strings and keys together
};

// What a node may hold: far above any real node (a few hundred values, a few kilobytes).
inline constexpr Limits nodeLimits{};

struct Failure {
    enum class Kind { syntax, depth, values, stringBytes, textBytes, notObject };
    Kind kind = Kind::syntax;
    std::string parserMessage; // the JSON library's text, for syntax errors only

    // The reason in the user's words ("вложенность глубже 32 уровней", ...).
    QString russian(const Limits &limits = nodeLimits) const;
    // The reason for a log line ("nested deeper than 32 levels", ...).
    QString english(const Limits &limits = nodeLimits) const;
};

// Parses text as one value within limits. With perElement, a top-level array is a list of
// nodes and each element gets the limits of its own (the depth counts from the element).
std::optional<Json> parse(std::string_view text, Failure *failure = nullptr, const Limits &limits = nodeLimits,
                          bool perElement = false);

} // namespace NodeJsonReader
