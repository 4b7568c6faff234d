// The tokenizer on the shapes of input that matter: parameters and their
// delimiters, escapes, \bin data, and input that ends in the middle of things.
#include "rtf/rtftokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tokens as a compact string: {, }, W:name[=param], S:c, T:text, H:hh, B:len:bytes.
std::string describe(std::string_view input)
{
    rtf::Tokenizer tok(input);
    rtf::Token t;
    std::string out;
    int guard = 0;
    // The guard stops after 999 tokens, so a tokenizer that never reached the end would fail the
    // comparison instead of hanging the test.
    while (tok.next(t) && ++guard < 1000) {
        if (!out.empty())
            out += ' ';
        switch (t.type) {
        case rtf::Token::GroupOpen:
            out += '{';
            break;
        case rtf::Token::GroupClose:
            out += '}';
            break;
        case rtf::Token::Word:
            out += "W:" + std::string(t.text);
            // Written only when a number was there, which keeps \b apart from \b0: "W:b" against
            // "W:b=0".
            if (t.hasParam)
                out += '=' + std::to_string(t.param);
            break;
        case rtf::Token::Symbol:
            out += "S:";
            out += t.symbol;
            break;
        case rtf::Token::Text:
            out += "T:" + std::string(t.text);
            break;
        case rtf::Token::Hex: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "H:%02x", t.hex);
            out += buf;
            break;
        }
        case rtf::Token::Binary:
            // The length comes first because the data may hold spaces, braces or zero bytes that
            // can't be told apart from the rest of the line.
            out += "B:" + std::to_string(t.text.size()) + ":" + std::string(t.text);
            break;
        }
    }
    return out;
}

// The input and the tokens are std::string and not C strings, as the binary case has zero bytes in
// both.
struct Case {
    const char* name;
    std::string input;
    std::string tokens;
};

class Tokens : public ::testing::TestWithParam<Case> { };

TEST_P(Tokens, Split) { EXPECT_EQ(describe(GetParam().input), GetParam().tokens); }

INSTANTIATE_TEST_SUITE_P(
    All, Tokens,
    ::testing::Values(
        Case{"WordWithParamAndSpace", "{\\b0 bold}", "{ W:b=0 T:bold }"},
        Case{"SpaceIsPartOfWordOnlyOnce", "\\par  x", "W:par T: x"},
        Case{"NegativeParam", "\\fi-360\\li720 x", "W:fi=-360 W:li=720 T:x"},
        Case{"MinusWithoutDigitsIsText", "\\ul-x", "W:ul T:-x"}, Case{"WordEndsAtNonLetter", "\\tab;", "W:tab T:;"},
        Case{"HugeParamIsClamped", "\\fs99999999999999999999 x", "W:fs=1000000000 T:x"},
        Case{"HugeNegativeParamIsClamped", "\\li-99999999999999 x", "W:li=-1000000000 T:x"},
        Case{"HexEscapes", "\\'e0\\'C0x", "H:e0 H:c0 T:x"}, Case{"HexWithOneDigit", "\\'eg", "H:0e T:g"},
        Case{"HexWithoutDigits", "\\'zz", "T:zz"}, Case{"HexAtEnd", "\\'", ""},
        Case{"ControlSymbols", "\\~\\-\\_\\*\\{\\}\\\\", "S:~ S:- S:_ S:* S:{ S:} S:\\"},
        Case{"BackslashNewlineIsASymbol", "a\\\nb", "T:a S:\n T:b"},
        Case{"LineBreaksInTextAreDropped", "ab\r\ncd\ne", "T:ab T:cd T:e"}, Case{"LoneBackslashAtEnd", "x\\", "T:x"},
        Case{"BinaryDataIsRaw", std::string("\\bin4 {}\\\0x", 11), std::string("W:bin=4 B:4:{}\\\0 T:x", 20)},
        Case{"BinaryBeyondTheEndStopsAtTheEnd", "\\bin1000 ab", "W:bin=1000 B:2:ab"},
        Case{"BinaryZeroOrNegativeCarriesNothing", "\\bin0 {x}\\bin-5 y", "W:bin=0 { T:x } W:bin=-5 T:y"},
        Case{"UnicodeWordAndFallback", "\\u-3913?x", "W:u=-3913 T:?x"}),
    [](const auto& info) { return info.param.name; });

// A name of 100 letters must be neither cut nor split, and the digits after it are still its
// parameter.
TEST(TokensLongName, IsOneWordWithItsParam)
{
    const std::string in = "\\" + std::string(100, 'a') + "12 x";
    EXPECT_EQ(describe(in), "W:" + std::string(100, 'a') + "=12 T:x");
}

} // namespace
