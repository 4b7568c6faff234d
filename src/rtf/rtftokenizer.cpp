/*
 * Cuts the input into tokens, one for each call of next, which looks at the byte at pos_ and
 * leaves the longer forms to the read helpers. Each helper moves the position past what it took.
 * Token text is a view into the input, so it is valid only as long as those bytes are. A token's
 * type says which fields were written; the others may still hold values from an earlier token.
 */
#include "rtf/rtftokenizer.h"

#include <array>

namespace rtf {

namespace {

inline bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bytes that end a run of plain text.
constexpr std::array<bool, 256> kEndsText = [] {
    std::array<bool, 256> t{};
    t[std::size_t('\\')] = t[std::size_t('{')] = t[std::size_t('}')] = t[std::size_t('\r')] = t[std::size_t('\n')] =
        true;
    return t;
}();
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// \name[-digits][ ] at pos. Called once, so inlined into the hot loop.
void readWord(std::string_view in, std::size_t& pos, std::size_t& pendingBinary, Token& t)
{
    const std::size_t n = in.size();
    const char* s = in.data();
    std::size_t p = pos + 1;
    while (p < n && isLetter(static_cast<unsigned char>(s[p])))
        ++p;
    t.type = Token::Word;
    t.text = in.substr(pos + 1, p - pos - 1);
    t.hasParam = false;
    t.param = 0;
    bool negative = false;
    // The minus counts only with a digit behind it: \li-360 gives -360, while in \li-x the word
    // ends before the dash, which stays as text.
    if (p < n && s[p] == '-' && p + 1 < n && isDigit(static_cast<unsigned char>(s[p + 1]))) {
        negative = true;
        ++p;
    }
    if (p < n && isDigit(static_cast<unsigned char>(s[p]))) {
        std::int64_t v = 0;
        while (p < n && isDigit(static_cast<unsigned char>(s[p]))) {
            // Digits past the limit are consumed but no longer added. The last step starts from at
            // most 999,999,999, so v stays below 10,000,000,000 and fits 64 bits until it is
            // clamped.
            if (v < Tokenizer::kParamLimit)
                v = v * 10 + (s[p] - '0');
            ++p;
        }
        if (v > Tokenizer::kParamLimit)
            v = Tokenizer::kParamLimit;
        t.hasParam = true;
        t.param = static_cast<std::int32_t>(negative ? -v : v);
    }
    if (p < n && s[p] == ' ')
        ++p; // the delimiting space belongs to the word
    pos = p;
    // The delimiting space is already skipped, so the raw bytes start at pos. A length beyond the
    // input is cut to what remains: \bin100 with 20 bytes left announces 20.
    if (t.text == "bin" && t.hasParam && t.param > 0) {
        pendingBinary = std::min<std::size_t>(static_cast<std::size_t>(t.param), n - pos);
    }
}

// \'hh at pos: up to two hex digits; false when there are none.
bool readHex(std::string_view in, std::size_t& pos, Token& t)
{
    const std::size_t n = in.size();
    const char* s = in.data();
    std::size_t p = pos + 2;
    int value = 0;
    int digits = 0;
    while (digits < 2 && p < n) {
        const int h = kHexDigit[static_cast<unsigned char>(s[p])];
        if (h < 0)
            break;
        value = value * 16 + h;
        ++digits;
        ++p;
    }
    // Moves on even without digits, so the caller can continue without meeting the same bytes
    // again. In \'4g the value is 4 and the g is left as text.
    pos = p;
    if (digits == 0)
        return false;
    t.type = Token::Hex;
    t.hex = static_cast<std::uint8_t>(value);
    return true;
}

// Text up to the next byte that ends it; pos is at its first byte.
void readText(std::string_view in, std::size_t& pos, Token& t)
{
    // The first byte needs no test, as next comes here only for bytes that start nothing else.
    std::size_t p = pos + 1;
    while (p < in.size() && !kEndsText[static_cast<unsigned char>(in[p])])
        ++p;
    t.type = Token::Text;
    t.text = in.substr(pos, p - pos);
    pos = p;
}

} // namespace

bool Tokenizer::next(Token& t)
{
    const std::size_t n = in_.size();
    const char* s = in_.data();

    // Comes before any look at the bytes, since raw data may contain braces and backslashes that
    // are not RTF.
    if (pendingBinary_ > 0) {
        t.type = Token::Binary;
        t.text = in_.substr(pos_, pendingBinary_);
        pos_ += pendingBinary_;
        pendingBinary_ = 0;
        return true;
    }

    while (pos_ < n) {
        const unsigned char c = static_cast<unsigned char>(s[pos_]);
        switch (c) {
        case '{':
            ++pos_;
            t.type = Token::GroupOpen;
            return true;
        case '}':
            ++pos_;
            t.type = Token::GroupClose;
            return true;
        case '\r':
        case '\n':
            ++pos_;
            continue;
        case '\\': {
            if (pos_ + 1 >= n) { // a lone backslash at the very end
                pos_ = n;
                return false;
            }
            const unsigned char d = static_cast<unsigned char>(s[pos_ + 1]);
            if (isLetter(d)) {
                readWord(in_, pos_, pendingBinary_, t);
                return true;
            }
            if (d == '\'') {
                if (!readHex(in_, pos_, t))
                    continue; // "\'" without digits carries nothing
                return true;
            }
            // Escaped characters such as \{ come out here too, as does a backslash before a line
            // break, with the break as the symbol.
            pos_ += 2;
            t.type = Token::Symbol;
            t.symbol = static_cast<char>(d);
            return true;
        }
        default:
            readText(in_, pos_, t);
            return true;
        }
    }
    return false;
}

} // namespace rtf
