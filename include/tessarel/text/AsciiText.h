#pragma once

// ASCII text helpers that every part of Tessarel reads: letter case, names
// compared without letter case, and splitting at a separator.
//
// Only the 26 ASCII letters change case; every other byte (UTF-8 included)
// stays as it is, so nothing here depends on the locale or the C library's
// character classes.
//
// The home is this header-only file because its users span every library:
// the device database (the lowest one), libTessarel, the design, activity
// and report libraries, the program and the Python module all include
// `include/`. It needs the standard library only, so it adds no arrow
// between the libraries, and it exports no symbol. It is installed with the
// other headers (every header of include/tessarel is), but no public header
// includes it: hosts need not read it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TessarelText {

constexpr char lowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char upperAscii(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = lowerAscii(c);
    return lower;
}

inline std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = upperAscii(c);
    return upper;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

constexpr bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

constexpr bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() &&
           equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

/// `text` without the bytes of `blanks` at either end.
constexpr std::string_view trimAny(std::string_view text, std::string_view blanks) noexcept {
    while (!text.empty() && blanks.find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    while (!text.empty() && blanks.find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

/// `text` without the spaces and tabs at either end.
constexpr std::string_view trimSpacesAndTabs(std::string_view text) noexcept {
    return trimAny(text, " \t");
}

/// The pieces of `text` between `separator`s, as they stand (not trimmed):
/// "a,,b" is {"a", "", "b"}; "" is {""}.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

/// split(), each piece without its spaces and tabs at either end.
inline std::vector<std::string_view> splitTrimmed(std::string_view text, char separator) {
    std::vector<std::string_view> pieces = split(text, separator);
    for (std::string_view& piece : pieces)
        piece = trimSpacesAndTabs(piece);
    return pieces;
}

}  // namespace TessarelText
