#include "rtf/bytescan.h"

#include "rtf/keywords.h"
#include "rtf/rtftokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace rtf {

qsizetype RtfStart(const QByteArray& rtf)
{
    qsizetype start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\t' || rtf[start] == '\r' || rtf[start] == '\n'))
        ++start;
    if (rtf.size() >= 3 && uchar(rtf[0]) == 0xEF && uchar(rtf[1]) == 0xBB && uchar(rtf[2]) == 0xBF)
        start = 3;
    return rtf.mid(start, 5) == "{\\rtf" ? start : -1;
}

namespace {

// Far below the depth at which the reader starts flattening groups, so that
// every group the scan follows is one the reader follows too.
constexpr int kMaxScanDepth = 100;
// What a list label made from the list table may add beyond its level text:
// nine levels' numbers, each at most this long (as Roman numerals or words).
constexpr qsizetype kLabelNumbers = 9 * 24;

struct Group {
    bool skip = false;    // its content is never text: header tables, pictures, destinations the reader skips
    bool trusted = true;  // a space or a paragraph end here is surely a place to break: no destination, no hidden text
    bool picture = false; // a \pict group itself
    bool drawn = false;   // that picture is PNG or JPEG
    bool levelText = false;
    int uc = 1;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

ByteScan plainText(const QByteArray& bytes)
{
    ByteScan scan;
    scan.isRtf = false;
    qsizetype run = 0;
    for (char c : bytes) {
        run = isSpace(c) ? 0 : run + 1;
        scan.runBound = std::max(scan.runBound, run);
    }
    return scan;
}

} // namespace

// Soundness: every byte that may become text counts as one character (the
// reader makes at most one UTF-16 unit of a byte, \'hh or \uN), every control
// word as many characters as its own bytes (the words that make text, such as
// \emdash or \chftn, make fewer), a list label as its longest level text and
// numbers, a picture as one. A run is ended only by a space in text, \par,
// \line, \tab, \cell or \row in a group that is plain all the way up (no
// destination the reader might keep apart, no \v hidden text, not a \uN's
// fallback); everything else joins the run. Skipped are only the groups the
// reader itself never shows: font, colour and style tables, list tables,
// pictures' data, \nonshppict, and ignorable destinations it does not know.
ByteScan ScanDocumentBytes(const QByteArray& bytes)
{
    const qsizetype start = RtfStart(bytes);
    if (start < 0)
        return plainText(bytes);

    ByteScan scan;
    std::array<Group, kMaxScanDepth + 2> stack;
    int depth = 0; // stack[0]: outside every group
    qsizetype run = 0;
    qsizetype longest = 0;
    qsizetype labelBound = kLabelNumbers;
    std::size_t levelTextAt = 0;
    int pendingFallback = 0; // bytes after \uN the reader skips
    bool star = false;
    auto add = [&](qsizetype n) {
        run += n;
        longest = std::max(longest, run);
    };

    const std::string_view in(bytes.constData() + start, std::size_t(bytes.size() - start));
    Tokenizer tokens(in);
    std::size_t base = 0; // where `tokens` started in `in`
    auto offset = [&] { return base + tokens.offset(); };
    // In a skipped group only braces and control words matter: the bytes up
    // to the next of them (a picture's hex data, mostly) are passed over at
    // memchr's speed by starting the tokenizer anew there. Never right after
    // \bin, whose data may hold any byte.
    auto passOver = [&] {
        const std::size_t from = base + tokens.offset();
        const char* p = in.data() + from;
        std::size_t n = in.size() - from;
        for (char c : {'}', '{', '\\'})
            if (const void* hit = std::memchr(p, c, n))
                n = std::size_t(static_cast<const char*>(hit) - p);
        if (n > 0) {
            base = from + n;
            tokens = Tokenizer(in.substr(base));
        }
    };
    Token t;
    std::size_t at = 0;
    bool labelBeforeTable = false; // a label was allowed for before a longer level text came
    auto next = [&] {
        if (stack[std::size_t(depth)].skip && !(t.type == Token::Word && t.text == "bin"))
            passOver();
        at = offset();
    };
    for (; tokens.next(t); next()) {
        Group& g = stack[std::size_t(depth)];
        switch (t.type) {
        case Token::GroupOpen:
            if (depth == kMaxScanDepth) {
                scan.runBound = ByteScan::kUnbounded;
                scan.mayShowBoxes = true;
                return scan;
            }
            stack[std::size_t(++depth)] = Group{g.skip, g.trusted, false, false, false, g.uc};
            star = false;
            continue;
        case Token::GroupClose:
            if (g.levelText && qsizetype(offset() - levelTextAt) + kLabelNumbers > labelBound) {
                if (labelBeforeTable) {
                    scan.runBound = ByteScan::kUnbounded;
                    scan.mayShowBoxes = true;
                    return scan;
                }
                labelBound = qsizetype(offset() - levelTextAt) + kLabelNumbers;
            }
            if (g.picture && !g.drawn)
                scan.mayShowBoxes = true;
            if (depth > 0)
                --depth;
            if (depth == 0)
                stack[0].trusted = false; // past the document's group, or a '}' too many
            star = false;
            continue;
        case Token::Symbol:
            if (t.symbol == '*') {
                star = true;
                continue;
            }
            star = false;
            if (g.skip)
                continue;
            if (g.trusted && (t.symbol == '\n' || t.symbol == '\r' || t.symbol == '\t'))
                run = 0;
            else
                add(1);
            continue;
        case Token::Word:
            break;
        case Token::Text:
            star = false;
            if (g.skip)
                continue;
            if (!g.trusted) {
                add(qsizetype(t.text.size()));
                pendingFallback = std::max<int>(0, pendingFallback - int(t.text.size()));
                continue;
            }
            for (char c : t.text) {
                if (pendingFallback > 0) {
                    --pendingFallback;
                    add(1);
                } else if (c == ' ') {
                    run = 0;
                } else {
                    add(1);
                }
            }
            continue;
        case Token::Hex:
            star = false;
            if (!g.skip) {
                add(1);
                pendingFallback = std::max(0, pendingFallback - 1);
            }
            continue;
        case Token::Binary:
            if (!g.skip)
                add(qsizetype(t.text.size()));
            continue;
        }

        // A control word.
        const K k = lookup(t.text);
        const bool starred = star;
        star = false;
        if (g.skip) {
            // The last format word names the picture's format, as for the reader.
            if (g.picture && isPictureFormat(k))
                g.drawn = k == K::pngblip || k == K::jpegblip;
            if (k == K::leveltext) {
                g.levelText = true;
                levelTextAt = offset();
            }
            continue;
        }
        if (starred && !isDestination(k)) {
            g.skip = true; // the reader skips an ignorable destination it does not know
            continue;
        }
        switch (k) {
        case K::fonttbl:
        case K::colortbl:
        case K::stylesheet:
        case K::nonshppict:
        case K::skip:
        case K::listtable:
        case K::listoverridetable:
            g.skip = true;
            continue;
        case K::pict:
            g.skip = true;
            g.picture = true;
            add(1);
            continue;
        case K::par:
        case K::line:
        case K::tab:
        case K::cell:
        case K::row:
        case K::nestcell:
        case K::nestrow:
            if (g.trusted) {
                run = 0;
                continue;
            }
            break;
        case K::v:
            g.trusted = false;
            break;
        case K::uc:
            g.uc = t.hasParam ? std::clamp<int>(t.param, 0, 64) : 1;
            break;
        case K::u:
            add(1);
            pendingFallback = g.uc;
            continue;
        case K::ls:
            add(labelBound);
            labelBeforeTable = true;
            continue;
        default:
            if (isDestination(k))
                g.trusted = false;
            break;
        }
        // The word's own bytes: "\", its name, its parameter.
        add(qsizetype(offset() - at));
    }
    scan.runBound = longest;
    return scan;
}

} // namespace rtf
