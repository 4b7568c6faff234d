#include "rtf/parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <system_error>

namespace rtf {

namespace {

// Deeper nesting than this is flattened: real documents stay far below it,
// and it bounds the state a hostile input can make us keep.
constexpr int kMaxDepth = 300;
constexpr int kMaxTabStops = 64;
// Qt lays out a paragraph in time growing with the square of its format
// changes: past this bound (which no task text comes near) a paragraph's
// further format changes are dropped, its text kept.
constexpr std::size_t kMaxRunsPerParagraph = 1000;
// Threads decoding pictures while one document is read; further large
// pictures are decoded as they come.
constexpr std::size_t kMaxDecodingThreads = 4;

// Note marks in the Chicago style: *, †, ‡, §, then doubled, tripled...
constexpr int kChicagoMarks = -1;

QString noteNumber(int value, int style)
{
    if (style != kChicagoMarks)
        return formatListNumber(value, style);
    static constexpr char16_t marks[] = {u'*', u'\u2020', u'\u2021', u'\u00A7'};
    if (value <= 0 || value > 4 * 16)
        return QString::number(value);
    return QString((value - 1) / 4 + 1, QChar(marks[(value - 1) % 4]));
}

// Destinations whose content is the text around them: past the nesting
// limit they are read as it, every other one is skipped.
bool holdsText(K k) { return k == K::fldrslt || k == K::shppict || k == K::ud; }

} // namespace

Parser::Parser(Document& doc, ReadReport& report)
    : doc_(doc)
    , report_(report)
    , fonts_(doc)
    , colors_(doc.colors)
    , structure_(doc.body)
{ }

// ---------------------------------------------------------------- tokens and groups

void Parser::run(std::string_view in)
{
    stack_.reserve(64);
    stack_.push_back(Group{});
    Tokenizer tok(in);
    Token t;
    bool started = false;
    while (!done_ && tok.next(t)) {
        switch (t.type) {
        case Token::GroupOpen:
            skipFallback_ = 0;
            star_ = false;
            openGroup();
            started = true;
            break;
        case Token::GroupClose:
            skipFallback_ = 0;
            star_ = false;
            closeGroup();
            if (started && stack_.size() == 1 && excessDepth_ == 0)
                done_ = true; // the document's own group ended
            break;
        case Token::Word:
        case Token::Symbol:
            onControlToken(t);
            break;
        case Token::Text:
            onTextToken(tok, t);
            break;
        case Token::Hex:
        case Token::Binary:
            onByteToken(tok, t);
            break;
        }
    }
    finish();
}

// A control word or symbol, unless skipped.
void Parser::onControlToken(const Token& t)
{
    if (excessSkip_ > 0)
        return;
    if (skipFallback_ > 0) {
        --skipFallback_;
        return;
    }
    if (t.type == Token::Word)
        onWord(t);
    else
        onSymbol(t);
}

// A run of text, less what a \uN's fallback skips.
void Parser::onTextToken(Tokenizer& tok, Token& t)
{
    star_ = false;
    if (excessSkip_ > 0)
        return;
    if (skipFallback_ > 0) {
        const std::size_t n = std::min<std::size_t>(std::size_t(skipFallback_), t.text.size());
        skipFallback_ -= int(n);
        t.text.remove_prefix(n);
        if (t.text.empty())
            return;
    }
    if (plainText())
        textRun(tok, t.text, -1);
    else if (g().dest == Dest::Pict)
        pictureRun(tok, t.text);
    else
        onText(t.text);
}

// A \'hh byte or \bin data.
void Parser::onByteToken(Tokenizer& tok, const Token& t)
{
    star_ = false;
    if (excessSkip_ > 0)
        return;
    if (skipFallback_ > 0) {
        --skipFallback_;
        return;
    }
    if (t.type == Token::Binary) {
        if (g().dest == Dest::Pict)
            picture_.binary(t.text);
    } else if (plainText()) {
        textRun(tok, {}, t.hex);
    } else {
        onByte(t.hex);
    }
}

// The end of the input, whether the document's group closed or not.
void Parser::finish()
{
    // The base group is not counted, while groups beyond the depth limit are.
    report_.unclosedGroups = int(stack_.size()) - 1 + excessDepth_;
    // Input that stops inside a picture never reaches closeGroup for it, so the picture is
    // finished here with the data it has.
    if (report_.unclosedGroups > 0 && g().dest == Dest::Pict)
        finishPicture();

    // What was written after the last paragraph mark is a paragraph too.
    flushBytes();
    // Without this check, a document ending in \par would get an extra empty paragraph.
    if (curHasContent_)
        finishPara(ps().depth());
    structure_.closeAll();
}

void Parser::openGroup()
{
    // Past the limit a group is only counted. Its words act on the deepest group kept, and
    // closeGroup uses up the count before it pops anything.
    if (int(stack_.size()) >= kMaxDepth) {
        ++excessDepth_;
        report_.depthLimited = true;
        return;
    }
    flushBytes();
    Group next = stack_.back();
    // A group opened inside the style sheet starts a new style entry.
    if (next.dest == Dest::StyleSheet && stack_.size() >= 2)
        styles_.entry();
    stack_.push_back(std::move(next));
    // Makes textFrag compare formatting again before it adds to the last run.
    csDirty_ = true;
}

void Parser::closeGroup()
{
    if (excessDepth_ > 0) {
        if (excessSkip_ == excessDepth_)
            excessSkip_ = 0;
        --excessDepth_;
        return;
    }
    if (stack_.size() <= 1) {
        ++report_.strayCloses;
        return;
    }
    flushBytes();
    // The document's own group ends: its last paragraph still has the
    // properties it was written with.
    if (stack_.size() == 2 && curHasContent_)
        finishPara(ps().depth());
    const Dest closing = g().dest;
    const bool closingListText = g().listText;
    stack_.pop_back();
    csDirty_ = true;
    if (closingListText && !g().listText) {
        cur_.listTextTo = cur_.frags.size();
        newFrag_ = true;
    }
    if (closing == Dest::Pict && g().dest != Dest::Pict) {
        if (g().dest == Dest::Shape)
            shapeShown_ = true;
        finishPicture();
    }
    if (closing == Dest::FontTable && g().dest != Dest::FontTable)
        fonts_.finish();
    if (closing == Dest::ColorTable && g().dest != Dest::ColorTable)
        colors_.finish();
}

void Parser::onSymbol(const Token& t)
{
    const char c = t.symbol;
    if (c == '*') {
        star_ = true;
        return;
    }
    star_ = false;
    // Outside the text only an escaped backslash or brace stands for a character, for instance in
    // a font name; other symbols are dropped.
    if (g().dest != Dest::Normal) {
        if (c == '\\' || c == '{' || c == '}')
            onText(std::string_view(&t.symbol, 1));
        return;
    }
    switch (c) {
    case '\\':
    case '{':
    case '}':
        onText(std::string_view(&t.symbol, 1));
        break;
    // \~ is a no-break space, \- a soft hyphen and \_ a no-break hyphen.
    case '~':
        appendChar(QChar(0x00A0));
        break;
    case '-':
        appendChar(QChar(0x00AD));
        break;
    case '_':
        appendChar(QChar(0x2011));
        break;
    // A backslash before a line break means the same as \par.
    case '\n':
    case '\r':
        onKeyword(K::par, false, 0);
        break;
    case '\t':
        appendChar(QChar('\t'));
        break;
    default:
        break; // \: \| and the like carry nothing visible
    }
}

void Parser::onWord(const Token& t)
{
    const K k = lookup(t.text);
    if (star_) {
        star_ = false;
        // An ignorable destination we do not know: skip the whole group.
        const bool known = isDestination(k) ||
                           (g().dest == Dest::StyleSheet && (k == K::cs || k == K::ds || k == K::ts));
        if (!known) {
            if (excessDepth_ > 0)
                excessSkip_ = excessDepth_;
            else
                g().dest = Dest::Skip;
            return;
        }
    }
    if (k == K::None)
        return;
    const Dest d = g().dest;
    if (d == Dest::Skip)
        return;
    if (excessDepth_ > 0 && skipPastLimit(k))
        return;
    if (d == Dest::Footnote) {
        if (k == K::ftnalt)
            endnoteMark();
        return;
    }
    if (d == Dest::Shape) {
        onShapeWord(k);
        return;
    }
    if (d == Dest::Upr) {
        if (k == K::ud)
            g().dest = g().uprParent;
        return;
    }
    if (k == K::u) {
        onUnicode(t);
        return;
    }
    onKeyword(k, t.hasParam, t.param);
}

// Past the nesting limit groups are not kept, so a destination cannot
// scope what it changes: its whole group is skipped instead, unless its
// content is text.
bool Parser::skipPastLimit(K k)
{
    if (!isDestination(k) || holdsText(k))
        return false;
    excessSkip_ = excessDepth_;
    return true;
}

// Of a shape's properties only its picture and its text box are shown.
void Parser::onShapeWord(K k)
{
    switch (k) {
    case K::pict:
        g().dest = Dest::Pict;
        picture_.start();
        return;
    // The text box's content joins the surrounding text, and the shape's \shprslt is then skipped.
    case K::shptxt:
        g().dest = Dest::Normal;
        shapeShown_ = true;
        return;
    // The group stays in the shape, so that a \pict nested in a property value is still found.
    case K::sp:
    case K::sn:
    case K::sv:
        return;
    default:
        if (isDestination(k))
            g().dest = Dest::Skip;
        return;
    }
}

// \uN: a UTF-16 unit (negative above 32767), then \ucN fallback characters to skip.
void Parser::onUnicode(const Token& t)
{
    if (!t.hasParam)
        return;
    const int v = t.param < 0 ? t.param + 65536 : t.param;
    QChar ch(char16_t(v & 0xFFFF));
    const Dest d = g().dest;
    if (d == Dest::Normal) {
        // Symbol fonts' characters written as their private-use code: the glyph position.
        if (v >= 0xF020 && v <= 0xF0FF && fonts_.symbolic(cs().font))
            ch = fonts_.pageFor(cs().font)->byte(uchar(v - 0xF000));
        appendChar(ch);
    } else if (d == Dest::FontTable) {
        fonts_.character(ch);
    } else if (d == Dest::LevelText) {
        lists_.levelCharacter(v);
    }
    // Set even if the character itself was dropped, as in hidden text: its fallback must not show
    // up in its place. run() counts it down.
    skipFallback_ = g().uc;
}

// Text that goes into the paragraph one byte a character.
bool Parser::plainText()
{
    return g().dest == Dest::Normal && !cs().hidden && mbBytes_.isEmpty() && !fonts_.pageFor(cs().font)->multiByte();
}

// Most of a document is text, and most of a Word document's text is letters
// written as \'hh escapes: the bytes of the token just read (or its escaped
// byte) and then the plain bytes and escapes that follow, up to the next
// control word or group, are read straight from the input in one go.
void Parser::textRun(Tokenizer& tok, std::string_view bytes, int escaped)
{
    const CodePage* page = fonts_.pageFor(cs().font);
    QString& text = textFrag().text;
    char16_t buf[512];
    std::size_t n = 0;
    auto put = [&](unsigned char b) {
        const char16_t u = page->unit(b);
        if (u >= 0x20 || u == '\t') // raw control bytes carry nothing
            buf[n++] = u;
        if (n == std::size(buf)) {
            text.append(reinterpret_cast<const QChar*>(buf), qsizetype(n));
            n = 0;
        }
    };
    if (escaped >= 0)
        put(static_cast<unsigned char>(escaped));
    for (char c : bytes)
        put(static_cast<unsigned char>(c));

    const std::string_view rest = tok.rest();
    const char* s = rest.data();
    const std::size_t end = rest.size();
    std::size_t p = 0;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(s[p]);
        if (c == '\\') {
            if (p + 3 < end && s[p + 1] == '\'') {
                const int hi = kHexDigit[static_cast<unsigned char>(s[p + 2])];
                const int lo = kHexDigit[static_cast<unsigned char>(s[p + 3])];
                if (hi >= 0 && lo >= 0) {
                    put(static_cast<unsigned char>(hi * 16 + lo));
                    p += 4;
                    continue;
                }
            }
            break; // anything else after a backslash is a token of its own
        }
        if (c == '{' || c == '}')
            break;
        if (c != '\r' && c != '\n')
            put(c);
        ++p;
    }
    if (n > 0)
        text.append(reinterpret_cast<const QChar*>(buf), qsizetype(n));
    tok.skip(p);
}

// A picture's hex digits come in lines: the lines up to the next control
// word or group in one go.
void Parser::pictureRun(Tokenizer& tok, std::string_view bytes)
{
    picture_.hexText(bytes);
    tok.skip(picture_.hexRun(tok.rest()));
}

void Parser::onText(std::string_view bytes)
{
    switch (g().dest) {
    case Dest::Normal:
        appendBytes(bytes);
        return;
    case Dest::FontTable:
        fonts_.text(bytes);
        return;
    case Dest::ColorTable:
        colors_.text(bytes);
        return;
    case Dest::LevelText:
        lists_.levelText(bytes);
        return;
    case Dest::Pict:
        picture_.hexText(bytes);
        return;
    default:
        return;
    }
}

void Parser::onByte(unsigned char b)
{
    // \'hh is how most non-ASCII text arrives: one character, no run to set up.
    if (g().dest == Dest::Normal && !cs().hidden) {
        // The short way is only for single-byte pages with nothing waiting. On a multi-byte page
        // one character may be spread over two \'hh, so its bytes have to be collected.
        const CodePage* page = fonts_.pageFor(cs().font);
        if (!page->multiByte() && mbBytes_.isEmpty()) {
            const QChar u = page->byte(b);
            if (u.unicode() >= 0x20 || u.unicode() == '\t')
                textFrag().text.append(u);
            return;
        }
    }
    // Hidden text also comes this way and is dropped in appendBytes.
    const char c = char(b);
    onText(std::string_view(&c, 1));
}

// ---------------------------------------------------------------- keywords

// A control word goes to the first of these that takes it: the style sheet
// being read, the destinations, the header table being read, the document's
// settings, then the list tables or the text.
void Parser::onKeyword(K k, bool hasParam, int param)
{
    flushBytes(); // multi-byte text so far keeps the formatting it was written with
    // Read before destinationWord can change it; the steps below go by the destination the word
    // was found in.
    const Dest d = g().dest;
    if (d == Dest::StyleSheet && styles_.word(k, hasParam, param))
        return;
    if (destinationWord(k, d))
        return;
    switch (d) {
    case Dest::FontTable:
        fonts_.word(k, param);
        return;
    case Dest::ColorTable:
        colors_.word(k, param);
        return;
    case Dest::Pict:
        picture_.word(k, param);
        return;
    default:
        break;
    }
    if (documentWord(k, hasParam, param))
        return;
    // A word that gets this far in the style sheet or a level text is dropped.
    if (d == Dest::ListTable)
        lists_.word(k, hasParam, param);
    else if (d == Dest::Normal)
        textWord(k, hasParam, param);
}

bool Parser::destinationWord(K k, Dest d)
{
    switch (k) {
    case K::fonttbl:
        g().dest = Dest::FontTable;
        return true;
    case K::colortbl:
        g().dest = Dest::ColorTable;
        colors_.begin();
        return true;
    case K::stylesheet:
        g().dest = Dest::StyleSheet;
        styles_.begin();
        return true;
    case K::pict:
        g().dest = d == Dest::Normal ? Dest::Pict : Dest::Skip;
        if (d == Dest::Normal)
            picture_.start();
        return true;
    case K::nonshppict:
    case K::skip:
        g().dest = Dest::Skip;
        return true;
    case K::upr:
        g().uprParent = d;
        g().dest = Dest::Upr;
        return true;
    case K::shppict:
    case K::fldrslt:
    case K::ud:
        return true; // their content is ordinary text
    case K::nesttableprops:
        g().nestProps = true;
        return true;
    case K::listtable:
    case K::listoverridetable:
    case K::leveltext:
    case K::listtext:
        listDestination(k, d);
        return true;
    case K::footnote:
        g().dest = d == Dest::Normal ? Dest::Footnote : Dest::Skip;
        notes_.footnoteMark = d == Dest::Normal ? notes_.anchorFrag : -1;
        notes_.anchorFrag = -1;
        return true;
    case K::shp:
    case K::shpinst:
    case K::shprslt:
    case K::sp:
    case K::sn:
    case K::sv:
    case K::shptxt:
        shapeDestination(k, d);
        return true;
    default:
        return false;
    }
}

// The lists' definitions, and the number a list paragraph carries as text,
// kept apart from the text.
void Parser::listDestination(K k, Dest d)
{
    switch (k) {
    case K::leveltext:
        g().dest = d == Dest::ListTable && lists_.beginLevelText() ? Dest::LevelText : Dest::Skip;
        break;
    case K::listtext:
        if (d != Dest::Normal)
            break;
        flushBytes();
        if (!cur_.listText)
            cur_.listTextFrom = cur_.listTextTo = cur_.frags.size();
        cur_.listText = true;
        g().listText = true;
        newFrag_ = true;
        break;
    default: // K::listtable, K::listoverridetable
        g().dest = d == Dest::Normal ? Dest::ListTable : Dest::Skip;
        lists_.begin();
        break;
    }
}

// A shape, its drawn result and its properties.
void Parser::shapeDestination(K k, Dest d)
{
    switch (k) {
    case K::shp:
        if (d == Dest::Normal)
            shapeShown_ = false;
        break;
    case K::shpinst:
        g().dest = d == Dest::Normal ? Dest::Shape : Dest::Skip;
        break;
    // The result is the shape drawn for readers that cannot: shown only when
    // the shape itself gave nothing.
    case K::shprslt:
        if (shapeShown_ || d != Dest::Normal)
            g().dest = Dest::Skip;
        break;
    default: // its properties and its text
        g().dest = Dest::Skip;
        break;
    }
}

// Settings of the whole document, valid anywhere outside the header tables.
bool Parser::documentWord(K k, bool hasParam, int param)
{
    switch (k) {
    case K::ansi:
        fonts_.setDocumentPage(CodePage::get(1252));
        return true;
    case K::mac:
        fonts_.setDocumentPage(CodePage::get(10000));
        return true;
    case K::pc:
        fonts_.setDocumentPage(CodePage::get(437));
        return true;
    case K::pca:
        fonts_.setDocumentPage(CodePage::get(850));
        return true;
    case K::ansicpg:
        if (hasParam && param > 0)
            fonts_.setDocumentPage(CodePage::get(param));
        return true;
    case K::deff:
        fonts_.setDefaultFont(param);
        return true;
    case K::deftab:
        doc_.deftab = clampInt(param, 0, 100'000);
        return true;
    case K::uc:
        g().uc = clampInt(param, 0, 255);
        return true;
    case K::ftnstart:
        notes_.footnoteStart = clampInt(param, 0, 1'000'000);
        return true;
    case K::aftnstart:
        notes_.endnoteStart = clampInt(param, 0, 1'000'000);
        return true;
    case K::ftnnar:
    case K::ftnnalc:
    case K::ftnnauc:
    case K::ftnnrlc:
    case K::ftnnruc:
    case K::ftnnchi:
    case K::aftnnar:
    case K::aftnnalc:
    case K::aftnnauc:
    case K::aftnnrlc:
    case K::aftnnruc:
    case K::aftnnchi: {
        const bool endnote = k >= K::aftnnar;
        static constexpr int styles[] = {NfcDecimal,    NfcLowerLetter, NfcUpperLetter,
                                         NfcLowerRoman, NfcUpperRoman,  kChicagoMarks};
        const int style = styles[int(k) - int(endnote ? K::aftnnar : K::ftnnar)];
        (endnote ? notes_.endnoteStyle : notes_.footnoteStyle) = style;
        return true;
    }
    default:
        return false;
    }
}

// A word in the document's text: character and paragraph formatting, styles,
// special characters, table rows and cells.
void Parser::textWord(K k, bool hasParam, int param)
{
    if (applyCharWord(cs(), k, hasParam, param)) {
        csDirty_ = true;
        return;
    }
    if (const char16_t ch = specialCharacter(k)) {
        appendChar(QChar(ch));
        return;
    }
    if (k == K::s || k == K::cs) {
        applyStyle(k, param);
        return;
    }
    if (k == K::chftn) {
        noteMark();
        return;
    }
    if (paragraphWord(k, hasParam, param))
        return;
    if (structure_.definitionWord(k, param, g().nestProps))
        return;
    cellWord(k);
}

// \sN, \csN: the style's formatting, as if written here (a style naming
// another style does not chain).
void Parser::applyStyle(K k, int param)
{
    if (replaying_)
        return;
    const std::vector<StyleWord>* words = styles_.find(k, param);
    if (!words)
        return;
    // onKeyword leads back here through textWord, so a style whose words name itself would
    // otherwise recurse without end.
    replaying_ = true;
    // The words are laid over the formatting in force, which is not reset here.
    for (const StyleWord& w : *words)
        onKeyword(w.k, w.hasParam, w.param);
    replaying_ = false;
}

namespace {

Qt::Alignment alignmentOf(K k)
{
    switch (k) {
    case K::ql:
        return Qt::AlignLeft;
    case K::qc:
        return Qt::AlignHCenter;
    case K::qr:
        return Qt::AlignRight;
    default: // K::qj
        return Qt::AlignJustify;
    }
}

// The indents and the spacing of a paragraph, in twips.
void spacingWord(ParaState& p, K k, int param, bool on)
{
    switch (k) {
    case K::li:
        p.li = clampInt(param, -100'000, 100'000);
        break;
    case K::ri:
        p.ri = clampInt(param, -100'000, 100'000);
        break;
    case K::fi:
        p.fi = clampInt(param, -100'000, 100'000);
        break;
    case K::sb:
        p.sb = clampInt(param, 0, 100'000);
        break;
    case K::sa:
        p.sa = clampInt(param, 0, 100'000);
        break;
    case K::sl:
        p.sl = clampInt(param, -100'000, 100'000);
        break;
    default: // K::slmult
        p.slmult = on;
        break;
    }
}

// The list and the table a paragraph belongs to.
void listAndTableWord(ParaState& p, K k, int param, bool on)
{
    switch (k) {
    case K::ls:
        p.ls = clampInt(param, 0, 1 << 24);
        break;
    case K::ilvl:
        p.ilvl = clampInt(param, 0, int(kMaxListLevels) - 1);
        break;
    case K::intbl:
        p.intbl = on;
        break;
    default: // K::itap
        p.itap = clampInt(param, 0, kMaxTableDepth);
        break;
    }
}

// A tab stop: its kind comes before its place.
void tabWord(ParaState& p, K k, int param)
{
    switch (k) {
    case K::tqr:
        p.nextTab = QTextOption::RightTab;
        break;
    case K::tqc:
        p.nextTab = QTextOption::CenterTab;
        break;
    case K::tqdec:
        p.nextTab = QTextOption::DelimiterTab;
        break;
    default: // K::tx
        if (p.tabs.size() < kMaxTabStops)
            p.tabs.append(QTextOption::Tab(twipsToPx(clampInt(param, 0, 100'000)), p.nextTab,
                                           p.nextTab == QTextOption::DelimiterTab ? QChar('.') : QChar()));
        p.nextTab = QTextOption::LeftTab;
        break;
    }
}

} // namespace

bool Parser::paragraphWord(K k, bool hasParam, int param)
{
    const bool on = !hasParam || param != 0;
    ParaState& p = ps();
    switch (k) {
    case K::pard:
        p = ParaState{};
        return true;
    case K::par:
    case K::sect:
    case K::column:
        finishPara(p.depth());
        return true;
    case K::page:
        finishPara(p.depth());
        pendingPageBreak_ = true;
        return true;
    case K::line:
        appendChar(QChar::LineSeparator);
        return true;
    case K::tab:
        appendChar(QChar('\t'));
        return true;
    case K::ql:
    case K::qc:
    case K::qr:
    case K::qj:
        p.align = alignmentOf(k);
        return true;
    case K::li:
    case K::ri:
    case K::fi:
    case K::sb:
    case K::sa:
    case K::sl:
    case K::slmult:
        spacingWord(p, k, param, on);
        return true;
    case K::tqr:
    case K::tqc:
    case K::tqdec:
    case K::tx:
        tabWord(p, k, param);
        return true;
    case K::pagebb:
        p.pagebb = on;
        return true;
    case K::ls:
    case K::ilvl:
    case K::intbl:
    case K::itap:
        listAndTableWord(p, k, param, on);
        return true;
    default:
        return false;
    }
}

bool Parser::cellWord(K k)
{
    switch (k) {
    case K::cell:
        // The word itself proves the depth when the paragraph's properties do not: at least 1 for
        // \cell and 2 for \nestcell, while \nestcell after \itap3 ends a cell at depth 3.
        endCell(std::max(1, ps().depth()));
        return true;
    case K::nestcell:
        endCell(std::max(2, ps().depth()));
        return true;
    case K::row:
        // \row ends the outermost table's row, whatever depth the paragraph has.
        endRow(1);
        return true;
    case K::nestrow:
        endRow(std::max(2, ps().depth()));
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- text

Frag& Parser::textFrag()
{
    std::vector<Frag>& frags = cur_.frags;
    if (frags.empty() || frags.back().image >= 0 ||
        ((csDirty_ || newFrag_) && frags.size() < kMaxRunsPerParagraph && (newFrag_ || !(frags.back().cs == cs())))) {
        frags.push_back(Frag{QString(), cs(), -1});
    }
    csDirty_ = false;
    newFrag_ = false;
    curHasContent_ = true;
    return frags.back();
}

void Parser::appendChar(QChar ch)
{
    // Bytes still waiting were written earlier and have to come first.
    flushBytes();
    if (cs().hidden)
        return;
    // Characters that would split the paragraph or pose as a picture.
    const char16_t u = ch.unicode();
    if (u == 0x2029)
        ch = QChar::LineSeparator;
    else if ((u < 0x20 && u != '\t') || u == 0xFFFC)
        return;
    textFrag().text.append(ch);
}

void Parser::appendBytes(std::string_view bytes)
{
    if (cs().hidden)
        return;
    const CodePage* page = fonts_.pageFor(cs().font);
    if (page->multiByte()) {
        // Bytes waiting from another code page must be decoded with that page before it is
        // replaced.
        if (mbPage_ != page)
            flushBytes();
        mbPage_ = page;
        mbBytes_.append(bytes.data(), qsizetype(bytes.size()));
        return;
    }
    flushBytes();
    QString& text = textFrag().text;
    const qsizetype at = text.size();
    const qsizetype needed = at + qsizetype(bytes.size());
    // Doubling the capacity keeps a run built from many small pieces from being copied at each
    // one.
    if (text.capacity() < needed)
        text.reserve(std::max(needed, 2 * text.capacity()));
    // Made long enough for all the bytes first, then cut back by the control characters that were
    // left out: five bytes with one of them add four characters.
    text.resize(needed);
    QChar* d = text.data() + at;
    for (char ch : bytes) {
        const QChar u = page->byte(static_cast<unsigned char>(ch));
        if (u.unicode() >= 0x20 || u.unicode() == '\t')
            *d++ = u; // raw control bytes carry nothing
    }
    text.truncate(d - text.constData());
}

void Parser::flushBytes()
{
    if (mbBytes_.isEmpty())
        return;
    // mbPage_ was set when these bytes were collected, so it is valid whenever there are any.
    const QString s = mbPage_->decode(mbBytes_);
    mbBytes_.clear();
    textFrag().text.append(s);
}

void Parser::finishPara(int depth)
{
    flushBytes();
    auto para = std::make_unique<Para>(std::move(cur_));
    para->ps = ps();
    para->mark = cs();
    para->pageBreak = pendingPageBreak_ || para->ps.pagebb;
    pendingPageBreak_ = false;
    if (para->ps.ls > 0)
        lists_.number(*para, fonts_);
    cur_ = Para{};
    cur_.frags.reserve(4); // a paragraph mostly has a few runs: no growing one by one
    curHasContent_ = false;
    csDirty_ = true;
    newFrag_ = false;
    notes_.anchorFrag = notes_.footnoteMark = -1;
    structure_.add(std::move(para), depth);
}

void Parser::endCell(int depth)
{
    // Adds a paragraph even when nothing was written, so an empty cell still holds one.
    finishPara(depth);
    structure_.endCell(depth);
}

void Parser::endRow(int depth)
{
    // Content after the last \cell of a row becomes a cell of its own instead of slipping into
    // what follows the row.
    if (curHasContent_)
        endCell(depth);
    flushBytes();
    structure_.endRow(depth);
}

// \chftn in the text: the number of the note that follows, as a frag of
// its own so that an endnote can change it.
void Parser::noteMark()
{
    flushBytes();
    if (cs().hidden)
        return;
    ++notes_.footnotes;
    newFrag_ = true;
    Frag& mark = textFrag();
    const bool own = mark.text.isEmpty(); // not when the paragraph has all the runs it may
    mark.text.append(noteNumber(notes_.footnoteStart + notes_.footnotes - 1, notes_.footnoteStyle));
    notes_.anchorFrag = own ? int(cur_.frags.size()) - 1 : -1;
    newFrag_ = true;
}

// \ftnalt: the note is an endnote, numbered in the endnotes' own sequence.
void Parser::endnoteMark()
{
    const int at = notes_.footnoteMark;
    notes_.footnoteMark = -1;
    if (at < 0 || std::size_t(at) >= cur_.frags.size())
        return;
    --notes_.footnotes;
    ++notes_.endnotes;
    cur_.frags[std::size_t(at)].text = noteNumber(notes_.endnoteStart + notes_.endnotes - 1, notes_.endnoteStyle);
}

void Parser::finishPicture()
{
    if (cs().hidden) {
        picture_.start();
        return;
    }
    PictureReader::Encoded encoded = picture_.take();
    flushBytes();
    const int index = int(doc_.pictures.size());
    // A large bitmap whose size the writer gave decodes on a thread of its
    // own while the rest of the document is read and built: on its own it
    // can take as long as all the text. The builder waits for it last.
    Picture pic;
    if (encoded.large() && doc_.decoding.size() < kMaxDecodingThreads)
        pic = PictureReader::sized(encoded);
    bool decoding = false;
    if (pic.width > 0) {
        try {
            doc_.decoding.emplace_back(
                std::size_t(index), std::async(std::launch::async, [e = encoded] { return PictureReader::decode(e); }));
            decoding = true;
        } catch (const std::system_error&) {
            // no thread to be had: decoded here
        }
    }
    if (!decoding)
        pic = PictureReader::decode(encoded);
    doc_.pictures.push_back(std::move(pic));
    cur_.frags.push_back(Frag{QString(), cs(), index});
    curHasContent_ = true;
    csDirty_ = true;
}

} // namespace rtf
