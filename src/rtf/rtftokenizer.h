// Splits RTF bytes into groups, control words, control symbols, text runs,
// \'hh bytes and \bin data. One pass, no allocation, every byte looked at a
// bounded number of times, so the cost is linear in the input whatever it is.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace rtf {

// The value of a hex digit, -1 for any other byte.
inline constexpr std::array<std::int8_t, 256> kHexDigit = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int c = 0; c < 10; ++c)
        t[std::size_t('0' + c)] = std::int8_t(c);
    for (int c = 0; c < 6; ++c)
        t[std::size_t('a' + c)] = t[std::size_t('A' + c)] = std::int8_t(10 + c);
    return t;
}();

struct Token {
    enum Type : std::uint8_t {
        GroupOpen,  // {
        GroupClose, // }
        Word,       // \name[-]digits
        Symbol,     // \ followed by one non-letter (not ')
        Text,       // a run of plain bytes (line breaks dropped)
        Hex,        // \'hh
        Binary,     // the N raw bytes after \binN
    };
    Type type = Text;
    bool hasParam = false;
    char symbol = 0;
    std::uint8_t hex = 0;
    std::int32_t param = 0;
    std::string_view text; // Word: its name; Text / Binary: the bytes
};

class Tokenizer {
public:
    // Parameters are clamped to this magnitude, so that arithmetic on them
    // (twips to pixels, scale percentages) cannot overflow.
    static constexpr std::int32_t kParamLimit = 1'000'000'000;

    explicit Tokenizer(std::string_view input)
        : in_(input)
    { }

    // Reads the next token; false at the end of the input.
    bool next(Token& t);

    std::size_t offset() const { return pos_; }

    // The bytes from the current position on, and a jump ahead within them:
    // for readers that take a run of text faster than token by token. Only
    // between tokens (never inside \bin data).
    std::string_view rest() const { return in_.substr(pos_); }
    void skip(std::size_t n) { pos_ += std::min(n, in_.size() - pos_); }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
    std::size_t pendingBinary_ = 0;
};

} // namespace rtf
