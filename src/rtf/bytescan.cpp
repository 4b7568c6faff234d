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

// The state of one scan: the groups open, the run being counted, the list
// label's allowance, and the tokenizer with where it started.
class Scan {
public:
    explicit Scan(std::string_view in)
        : in_(in)
        , tokens_(in)
    { }

    ByteScan run()
    {
        for (; tokens_.next(t_); next()) {
            Group& g = stack_[std::size_t(depth_)];
            switch (t_.type) {
            case Token::GroupOpen:
                if (!openGroup(g))
                    return unbounded();
                continue;
            case Token::GroupClose:
                if (!closeGroup(g))
                    return unbounded();
                continue;
            case Token::Symbol:
                symbol(g);
                continue;
            case Token::Word:
                word(g);
                continue;
            case Token::Text:
                text(g);
                continue;
            case Token::Hex:
                star_ = false;
                if (!g.skip) {
                    add(1);
                    pendingFallback_ = std::max(0, pendingFallback_ - 1);
                }
                continue;
            case Token::Binary:
                if (!g.skip)
                    add(qsizetype(t_.text.size()));
                continue;
            }
        }
        scan_.runBound = longest_;
        return scan_;
    }

private:
    ByteScan unbounded()
    {
        scan_.runBound = ByteScan::kUnbounded;
        scan_.mayShowBoxes = true;
        return scan_;
    }

    void add(qsizetype n)
    {
        run_ += n;
        longest_ = std::max(longest_, run_);
    }

    std::size_t offset() const { return base_ + tokens_.offset(); }

    // In a skipped group only braces and control words matter: the bytes up
    // to the next of them (a picture's hex data, mostly) are passed over at
    // memchr's speed by starting the tokenizer anew there. Never right after
    // \bin, whose data may hold any byte.
    void passOver()
    {
        const std::size_t from = base_ + tokens_.offset();
        const char* p = in_.data() + from;
        std::size_t n = in_.size() - from;
        for (char c : {'}', '{', '\\'})
            if (const void* hit = std::memchr(p, c, n))
                n = std::size_t(static_cast<const char*>(hit) - p);
        if (n > 0) {
            base_ = from + n;
            tokens_ = Tokenizer(in_.substr(base_));
        }
    }

    void next()
    {
        if (stack_[std::size_t(depth_)].skip && !(t_.type == Token::Word && t_.text == "bin"))
            passOver();
        at_ = offset();
    }

    // False when the nesting goes deeper than the scan follows.
    bool openGroup(const Group& g)
    {
        if (depth_ == kMaxScanDepth)
            return false;
        stack_[std::size_t(++depth_)] = Group{g.skip, g.trusted, false, false, false, g.uc};
        star_ = false;
        return true;
    }

    // False when a list label longer than the one allowed for may already
    // have been counted.
    bool closeGroup(const Group& g)
    {
        if (g.levelText && qsizetype(offset() - levelTextAt_) + kLabelNumbers > labelBound_) {
            if (labelBeforeTable_)
                return false;
            labelBound_ = qsizetype(offset() - levelTextAt_) + kLabelNumbers;
        }
        if (g.picture && !g.drawn)
            scan_.mayShowBoxes = true;
        if (depth_ > 0)
            --depth_;
        if (depth_ == 0)
            stack_[0].trusted = false; // past the document's group, or a '}' too many
        star_ = false;
        return true;
    }

    void symbol(const Group& g)
    {
        if (t_.symbol == '*') {
            star_ = true;
            return;
        }
        star_ = false;
        if (g.skip)
            return;
        if (g.trusted && (t_.symbol == '\n' || t_.symbol == '\r' || t_.symbol == '\t'))
            run_ = 0;
        else
            add(1);
    }

    void text(const Group& g)
    {
        star_ = false;
        if (g.skip)
            return;
        if (!g.trusted) {
            add(qsizetype(t_.text.size()));
            pendingFallback_ = std::max<int>(0, pendingFallback_ - int(t_.text.size()));
            return;
        }
        for (char c : t_.text) {
            if (pendingFallback_ > 0) {
                --pendingFallback_;
                add(1);
            } else if (c == ' ') {
                run_ = 0;
            } else {
                add(1);
            }
        }
    }

    // A control word in a skipped group: only what names a picture's format
    // or starts a list's level text.
    void skippedWord(Group& g, K k)
    {
        // The last format word names the picture's format, as for the reader.
        if (g.picture && isPictureFormat(k))
            g.drawn = k == K::pngblip || k == K::jpegblip;
        if (k == K::leveltext) {
            g.levelText = true;
            levelTextAt_ = offset();
        }
    }

    void word(Group& g)
    {
        const K k = lookup(t_.text);
        const bool starred = star_;
        star_ = false;
        if (g.skip) {
            skippedWord(g, k);
            return;
        }
        if (starred && !isDestination(k)) {
            g.skip = true; // the reader skips an ignorable destination it does not know
            return;
        }
        shownWord(g, k);
    }

    // A control word where text is shown: what it skips, ends or adds.
    void shownWord(Group& g, K k)
    {
        switch (k) {
        case K::fonttbl:
        case K::colortbl:
        case K::stylesheet:
        case K::nonshppict:
        case K::skip:
        case K::listtable:
        case K::listoverridetable:
            g.skip = true;
            return;
        case K::pict:
            g.skip = true;
            g.picture = true;
            add(1);
            return;
        case K::par:
        case K::line:
        case K::tab:
        case K::cell:
        case K::row:
        case K::nestcell:
        case K::nestrow:
            if (g.trusted) {
                run_ = 0;
                return;
            }
            break;
        case K::v:
            g.trusted = false;
            break;
        case K::uc:
            g.uc = t_.hasParam ? std::clamp<int>(t_.param, 0, 64) : 1;
            break;
        case K::u:
            add(1);
            pendingFallback_ = g.uc;
            return;
        case K::ls:
            add(labelBound_);
            labelBeforeTable_ = true;
            return;
        default:
            if (isDestination(k))
                g.trusted = false;
            break;
        }
        // The word's own bytes: "\", its name, its parameter.
        add(qsizetype(offset() - at_));
    }

    std::string_view in_;
    Tokenizer tokens_;
    std::size_t base_ = 0; // where `tokens_` started in `in_`
    Token t_;
    std::size_t at_ = 0;
    ByteScan scan_;
    std::array<Group, kMaxScanDepth + 2> stack_;
    int depth_ = 0; // stack_[0]: outside every group
    qsizetype run_ = 0;
    qsizetype longest_ = 0;
    qsizetype labelBound_ = kLabelNumbers;
    std::size_t levelTextAt_ = 0;
    int pendingFallback_ = 0; // bytes after \uN the reader skips
    bool star_ = false;
    bool labelBeforeTable_ = false; // a label was allowed for before a longer level text came
};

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
    return Scan(std::string_view(bytes.constData() + start, std::size_t(bytes.size() - start))).run();
}

} // namespace rtf
