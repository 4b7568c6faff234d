#include "rtf/rtfreader.h"

#include "rtf/codepage.h"
#include "rtf/listnumber.h"
#include "rtf/rtftokenizer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace rtf {

namespace {

// Deeper nesting than this is flattened: real documents stay far below it,
// and it bounds the state a hostile input can make us keep.
constexpr int kMaxDepth = 300;
constexpr double kTwipsPerPixel = 15.0;     // 1440 twips per inch at 96 dpi
constexpr int kMaxImageSide = 12000;        // decoded pictures larger than this are refused
constexpr qint64 kMaxImagePixels = 36'000'000;
constexpr double kMaxShownSide = 4000.0;    // pixels a picture may take in the document
constexpr int kMaxBoxSide = 1024;           // pixels of a placeholder box image
constexpr int kMaxGridColumns = 64;         // columns of one table grid
// Tables nested deeper than this go into the innermost kept level: the
// layout of nested tables costs a multiple of their content per level.
constexpr int kMaxTableDepth = 6;
constexpr int kMaxTabStops = 64;
constexpr int kSpacerProperty = QTextFormat::UserProperty + 1;
// Qt lays out a table cell in tens of microseconds and a paragraph in time
// growing with the square of its format changes: past these bounds (which no
// task text comes near) tables are shown as their cells' paragraphs and a
// paragraph's further format changes are dropped, its text kept.
constexpr qint64 kMaxGridCells = 10'000;     // cells of one table grid
constexpr qint64 kMaxDocumentCells = 20'000; // cells of all tables of a document
constexpr std::size_t kMaxRunsPerParagraph = 1000;
constexpr qint64 kMergeBudget = 10'000'000; // grid cells rebuilt by merges, per table

// Shape: the properties of a drawing shape (\shpinst), whose text is not
// shown but whose picture (and text box) are.
// ListTable: \listtable and \listoverridetable; LevelText: a level's \leveltext.
enum class Dest : std::uint8_t { Normal, Skip, FontTable, ColorTable, StyleSheet, Pict, Upr, Shape, ListTable, LevelText };

enum Underline : std::uint8_t { UlNone, UlSingle, UlDotted, UlDash, UlWave };

struct CharState {
    int font = -1;  // -1: the default font
    int fs = 24;    // half-points
    int fg = -1;    // colour table index, -1: automatic
    int bg = -1;
    bool bold = false, italic = false, strike = false, caps = false, scaps = false, hidden = false;
    std::uint8_t ul = UlNone;
    std::int8_t vpos = 0;  // 1 superscript, -1 subscript
    bool operator==(const CharState&) const = default;
};

struct ParaState {
    Qt::Alignment align = Qt::AlignLeft;
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
    bool slmult = false;
    bool intbl = false;
    int itap = 0;
    bool pagebb = false;
    int ls = 0;    // list override the paragraph belongs to, 0: none
    int ilvl = 0;  // its level in that list
    QTextOption::TabType nextTab = QTextOption::LeftTab;
    QList<QTextOption::Tab> tabs;

    int depth() const { return itap > 0 ? itap : (intbl ? 1 : 0); }
    bool operator==(const ParaState&) const = default;
};

struct Group {
    CharState cs;
    ParaState ps;
    Dest dest = Dest::Normal;
    int uc = 1;
    bool nestProps = false;  // inside \nesttableprops: row definitions of a nested table
    Dest uprParent = Dest::Normal;  // where the \ud of an \upr group goes (font table or text)
};

struct Frag {
    QString text;
    CharState cs;
    int image = -1;  // index into pictures
};

struct Picture {
    QString name;
    double width = 0, height = 0;
};

struct TableData;

struct Para {
    ParaState ps;
    CharState mark;  // formatting of the paragraph mark: the height of an empty paragraph
    std::vector<Frag> frags;
    bool pageBreak = false;
    bool listText = false;  // the writer gave its number or bullet as text (\listtext, \pntext)
};

struct Item {
    std::unique_ptr<Para> para;
    std::unique_ptr<TableData> table;
};

struct CellDef {
    int right = 0;
    bool hFirst = false, hMerge = false, vFirst = false, vMerge = false;
    int shade = -1;
    int valign = 0;  // 0 top, 1 centre, 2 bottom
};

struct RowDefs {
    int left = 0;
    int gap = 0;
    Qt::Alignment align = Qt::AlignLeft;
    bool borders = false;
    CellDef pending;
    std::vector<CellDef> cells;
};

struct CellData {
    std::vector<Item> items;
};

struct RowData {
    std::vector<CellData> cells;
    RowDefs defs;
};

struct TableData {
    std::vector<RowData> rows;
};

bool hasText(const CellData& cell)
{
    for (const Item& it : cell.items)
        if (it.table || (it.para && !it.para->frags.empty())) return true;
    return false;
}

struct Level {
    std::unique_ptr<TableData> table = std::make_unique<TableData>();
    RowData row;
    CellData cell;
};

struct StyleWord;

// A level of a list definition (\listlevel).
struct ListLevel {
    int nfc = 0;
    int start = 1;
    int follow = 0;  // after the number: 0 a tab, 1 a space, 2 nothing
    bool legal = false, noRestart = false;
    std::vector<int> text;  // \leveltext as written: bytes, or kUnicodeUnit + a \u character
    std::vector<StyleWord> chars;  // the number's own character formatting
};

struct ListDef {
    int id = 0;
    std::vector<ListLevel> levels;
};

// \listoverride: what \lsN in a paragraph refers to.
struct ListOverride {
    int listId = 0;
    int ls = 0;
    std::vector<std::pair<int, int>> starts;  // (level, start) of \listoverridestartat
    int lfoLevels = 0;
    bool used = false;
};

struct ListCounters {
    std::array<int, 9> value{};
    std::array<bool, 9> started{};
};

constexpr int kUnicodeUnit = 0x10000;
constexpr std::size_t kMaxLists = 1000;
constexpr std::size_t kMaxListLevels = 9;
constexpr std::size_t kMaxLevelText = 64;

struct Font {
    QString name;
    int charset = -1;
    int cpg = 0;
    QFont::StyleHint hint = QFont::AnyStyle;
    const CodePage* page = nullptr;  // resolved when the font table ends
    bool symbolic = false;
};

// Control words the reader acts on.
enum class K : std::uint16_t {
    None,
    // document
    rtf, ansi, mac, pc, pca, ansicpg, deff, deftab, uc, u, upr, ud, shp, shpinst, shptxt, shprslt, sp, sn, sv,
    // destinations
    fonttbl, colortbl, stylesheet, pict, shppict, nonshppict, fldrslt, nesttableprops, skip,
    // fonts, colours, styles
    f, fcharset, cpg, fnil, froman, fswiss, fmodern, fscript, fdecor, ftech, red, green, blue, s, cs, ds, ts,
    // characters
    plain, b, i, ul, uld, uldash, ulwave, ulnone, strike, fs, cf, highlight, cb, super_, sub, nosupersub, up, dn,
    caps, scaps, v,
    // paragraphs
    pard, par, line, tab, ql, qc, qr, qj, li, ri, fi, sb, sa, sl, slmult, tx, tqr, tqc, tqdec, page, pagebb,
    intbl, itap, sect, column,
    // special characters
    emdash, endash, bullet, lquote, rquote, ldblquote, rdblquote, emspace, enspace, qmspace, zwj, zwnj,
    ltrmark, rtlmark,
    // tables
    trowd, trleft, trgaph, trqc, trqr, trql, cellx, cell, row, nestcell, nestrow, clmgf, clmrg, clvmgf, clvmrg,
    clcbpat, clvertalt, clvertalc, clvertalb, brdrline, brdrnone,
    // pictures
    pngblip, jpegblip, emfblip, wmetafile, macpict, dibitmap, wbitmap, pmmetafile, picw, pich, picwgoal,
    pichgoal, picscalex, picscaley,
    // lists
    listtable, listoverridetable, list, listlevel, listid, listoverride, lfolevel, listoverridestartat,
    levelnfc, levelstartat, levelfollow, levellegal, levelnorestart, leveltext, ls, ilvl, listtext,
};

const std::unordered_map<std::string_view, K>& keywords()
{
    static const std::unordered_map<std::string_view, K> map = [] {
        std::unordered_map<std::string_view, K> m = {
            {"rtf", K::rtf}, {"ansi", K::ansi}, {"mac", K::mac}, {"pc", K::pc}, {"pca", K::pca},
            {"ansicpg", K::ansicpg}, {"deff", K::deff}, {"deftab", K::deftab},
            {"shp", K::shp}, {"shpinst", K::shpinst}, {"shptxt", K::shptxt}, {"shprslt", K::shprslt},
            {"sp", K::sp}, {"sn", K::sn}, {"sv", K::sv}, {"uc", K::uc}, {"u", K::u}, {"upr", K::upr},
            {"ud", K::ud}, {"fonttbl", K::fonttbl}, {"colortbl", K::colortbl}, {"stylesheet", K::stylesheet},
            {"pict", K::pict}, {"shppict", K::shppict}, {"nonshppict", K::nonshppict}, {"fldrslt", K::fldrslt},
            {"nesttableprops", K::nesttableprops}, {"f", K::f}, {"fcharset", K::fcharset}, {"cpg", K::cpg},
            {"fnil", K::fnil}, {"froman", K::froman}, {"fswiss", K::fswiss}, {"fmodern", K::fmodern},
            {"fscript", K::fscript}, {"fdecor", K::fdecor}, {"ftech", K::ftech}, {"fbidi", K::fnil},
            {"red", K::red}, {"green", K::green}, {"blue", K::blue}, {"s", K::s}, {"cs", K::cs},
            {"ds", K::ds}, {"ts", K::ts}, {"plain", K::plain}, {"b", K::b}, {"i", K::i}, {"ul", K::ul},
            {"ulw", K::ul}, {"uldb", K::ul}, {"ulth", K::ul}, {"ulhair", K::ul}, {"uld", K::uld},
            {"ulthd", K::uld}, {"uldash", K::uldash}, {"uldashd", K::uldash}, {"uldashdd", K::uldash},
            {"ulldash", K::uldash}, {"ulthdash", K::uldash}, {"ulthldash", K::uldash},
            {"ulthdashd", K::uldash}, {"ulthdashdd", K::uldash}, {"ulwave", K::ulwave},
            {"ululdbwave", K::ulwave}, {"ulhwave", K::ulwave}, {"ulnone", K::ulnone}, {"strike", K::strike},
            {"striked", K::strike}, {"fs", K::fs}, {"cf", K::cf}, {"highlight", K::highlight}, {"cb", K::cb},
            {"chcbpat", K::cb}, {"super", K::super_}, {"sub", K::sub}, {"nosupersub", K::nosupersub},
            {"up", K::up}, {"dn", K::dn}, {"caps", K::caps}, {"scaps", K::scaps}, {"v", K::v},
            {"pard", K::pard}, {"par", K::par}, {"line", K::line}, {"tab", K::tab}, {"ql", K::ql},
            {"qc", K::qc}, {"qr", K::qr}, {"qj", K::qj}, {"qd", K::qj}, {"li", K::li}, {"lin", K::li},
            {"ri", K::ri}, {"rin", K::ri}, {"fi", K::fi}, {"sb", K::sb}, {"sa", K::sa}, {"sl", K::sl},
            {"slmult", K::slmult}, {"tx", K::tx}, {"tqr", K::tqr}, {"tqc", K::tqc}, {"tqdec", K::tqdec},
            {"page", K::page}, {"pagebb", K::pagebb}, {"intbl", K::intbl}, {"itap", K::itap},
            {"sect", K::sect}, {"column", K::column}, {"emdash", K::emdash}, {"endash", K::endash},
            {"bullet", K::bullet}, {"lquote", K::lquote}, {"rquote", K::rquote},
            {"ldblquote", K::ldblquote}, {"rdblquote", K::rdblquote}, {"emspace", K::emspace},
            {"enspace", K::enspace}, {"qmspace", K::qmspace}, {"zwj", K::zwj}, {"zwnj", K::zwnj},
            {"ltrmark", K::ltrmark}, {"rtlmark", K::rtlmark}, {"trowd", K::trowd}, {"trleft", K::trleft},
            {"trgaph", K::trgaph}, {"trqc", K::trqc}, {"trqr", K::trqr}, {"trql", K::trql},
            {"cellx", K::cellx}, {"cell", K::cell}, {"row", K::row}, {"nestcell", K::nestcell},
            {"nestrow", K::nestrow}, {"clmgf", K::clmgf}, {"clmrg", K::clmrg}, {"clvmgf", K::clvmgf},
            {"clvmrg", K::clvmrg}, {"clcbpat", K::clcbpat}, {"clvertalt", K::clvertalt},
            {"clvertalc", K::clvertalc}, {"clvertalb", K::clvertalb}, {"brdrnone", K::brdrnone},
            {"brdrnil", K::brdrnone}, {"pngblip", K::pngblip}, {"jpegblip", K::jpegblip},
            {"emfblip", K::emfblip}, {"wmetafile", K::wmetafile}, {"macpict", K::macpict},
            {"dibitmap", K::dibitmap}, {"wbitmap", K::wbitmap}, {"pmmetafile", K::pmmetafile},
            {"picw", K::picw}, {"pich", K::pich}, {"picwgoal", K::picwgoal}, {"pichgoal", K::pichgoal},
            {"picscalex", K::picscalex}, {"picscaley", K::picscaley},
            {"listtable", K::listtable}, {"listoverridetable", K::listoverridetable}, {"list", K::list},
            {"listlevel", K::listlevel}, {"listid", K::listid}, {"listoverride", K::listoverride},
            {"lfolevel", K::lfolevel}, {"listoverridestartat", K::listoverridestartat},
            {"levelnfc", K::levelnfc}, {"levelnfcn", K::levelnfc}, {"levelstartat", K::levelstartat},
            {"levelfollow", K::levelfollow}, {"levellegal", K::levellegal},
            {"levelnorestart", K::levelnorestart}, {"leveltext", K::leveltext}, {"ls", K::ls},
            {"ilvl", K::ilvl}, {"listtext", K::listtext}, {"pntext", K::listtext},
        };
        for (const char* w : {"brdrs", "brdrth", "brdrsh", "brdrdb", "brdrdot", "brdrdash", "brdrhair",
                              "brdrtriple", "brdrdashsm", "brdrdashd", "brdrdashdd", "brdrinset",
                              "brdroutset", "brdrthtnsg", "brdrtnthsg", "brdrengrave", "brdremboss",
                              "brdrframe", "brdrwavy"})
            m.emplace(w, K::brdrline);
        // Destinations whose content is not part of the text shown.
        for (const char* w :
             {"info", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
              "footnote", "annotation", "atnid", "atnauthor", "atndate", "atnref", "atntime", "atrfstart",
              "atrfend", "xmlnstbl", "themedata", "colorschememapping", "datastore", "latentstyles",
              "listpicture", "pgdsctbl", "rsidtbl", "generator", "mmathPr",
              "revtbl", "filetbl", "fldinst", "pn", "pnseclvl", "bkmkstart", "bkmkend", "txe", "xe", "tc",
              "tcn", "private", "objdata", "objclass", "objname", "nonshppict", "picprop",
              "blipuid", "do", "userprops", "docvar", "aftnsep", "aftnsepc", "aftncn", "ftnsep", "ftnsepc",
              "ftncn", "nonesttables", "fchars", "lchars", "pgptbl", "wgrffmtfilter", "passwordhash",
              "protusertbl", "formfield", "datafield", "template", "comment", "title", "subject", "author",
              "operator", "keywords", "doccomm", "xform", "falt", "panose", "fname", "ffname", "listname",
              "levelnumbers", "mhtmltag", "htmltag", "oldcprops", "oldpprops", "oldtprops",
              "oldsprops", "ebcstart", "ebcend", "factoidname", "fontemb", "fontfile", "bookmark",
              "background", "pxe", "hlinkbase", "xmlopen", "xmlclose", "xmlattrname",
              "xmlattrvalue", "gridtbl", "ql_dummy"})
            m.emplace(w, K::skip);
        m.erase("nonshppict");
        m.emplace("nonshppict", K::nonshppict);
        return m;
    }();
    return map;
}

// Every control word of a document is looked up: an open-addressing table
// with a cheap hash does it in a fraction of the standard map's time.
class KeywordTable {
public:
    KeywordTable()
    {
        for (const auto& [word, k] : keywords()) {
            std::size_t i = hash(word) & kMask;
            while (slots_[i].k != K::None) i = (i + 1) & kMask;
            slots_[i] = Slot{word, k};
        }
    }
    K find(std::string_view w) const
    {
        for (std::size_t i = hash(w) & kMask;; i = (i + 1) & kMask) {
            const Slot& s = slots_[i];
            if (s.k == K::None) return K::None;
            if (s.word == w) return s.k;
        }
    }

private:
    static constexpr std::size_t kSize = 2048;  // a power of two, over four times the words
    static constexpr std::size_t kMask = kSize - 1;
    struct Slot {
        std::string_view word;
        K k = K::None;
    };
    static std::size_t hash(std::string_view w)
    {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (char c : w) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h ^ (h >> 15);
    }
    std::array<Slot, kSize> slots_{};
};

inline K lookup(std::string_view w)
{
    static const KeywordTable table;
    return table.find(w);
}

bool isDestination(K k)
{
    switch (k) {
    case K::fonttbl: case K::colortbl: case K::stylesheet: case K::pict: case K::shppict:
    case K::nonshppict: case K::fldrslt: case K::nesttableprops: case K::skip: case K::upr: case K::ud:
    case K::shp: case K::shpinst: case K::shptxt: case K::shprslt: case K::sp: case K::sn: case K::sv:
    case K::listtable: case K::listoverridetable: case K::leveltext: case K::listtext:
        return true;
    default:
        return false;
    }
}

// Keywords a style may carry and that we replay when the style is applied.
bool isStyleFormatting(K k)
{
    switch (k) {
    case K::b: case K::i: case K::ul: case K::uld: case K::uldash: case K::ulwave: case K::ulnone:
    case K::strike: case K::fs: case K::f: case K::cf: case K::highlight: case K::cb: case K::super_:
    case K::sub: case K::nosupersub: case K::caps: case K::scaps: case K::ql: case K::qc: case K::qr:
    case K::qj: case K::li: case K::ri: case K::fi: case K::sb: case K::sa: case K::sl: case K::slmult:
    case K::ls: case K::ilvl:
        return true;
    default:
        return false;
    }
}

struct StyleWord {
    K k;
    bool hasParam;
    int param;
};

inline int clampInt(qint64 v, int lo, int hi) { return int(std::max<qint64>(lo, std::min<qint64>(hi, v))); }
inline double twipsToPx(int twips) { return twips / kTwipsPerPixel; }

// Character formatting words: true when k is one, with c changed by it.
bool applyCharWord(CharState& c, K k, bool hasParam, int param)
{
    const bool on = !hasParam || param != 0;
    switch (k) {
    case K::plain: c = CharState{}; return true;
    case K::f: c.font = param; return true;
    case K::fs: c.fs = hasParam ? clampInt(param, 1, 3276) : 24; return true;
    case K::b: c.bold = on; return true;
    case K::i: c.italic = on; return true;
    case K::ul: c.ul = on ? UlSingle : UlNone; return true;
    case K::uld: c.ul = on ? UlDotted : UlNone; return true;
    case K::uldash: c.ul = on ? UlDash : UlNone; return true;
    case K::ulwave: c.ul = on ? UlWave : UlNone; return true;
    case K::ulnone: c.ul = UlNone; return true;
    case K::strike: c.strike = on; return true;
    case K::cf: c.fg = param; return true;
    case K::highlight: c.bg = param > 0 ? param : -1; return true;
    case K::cb: c.bg = param; return true;
    case K::super_: c.vpos = on ? 1 : 0; return true;
    case K::sub: c.vpos = on ? -1 : 0; return true;
    case K::nosupersub: c.vpos = 0; return true;
    case K::up: c.vpos = (hasParam && param == 0) ? 0 : 1; return true;
    case K::dn: c.vpos = (hasParam && param == 0) ? 0 : -1; return true;
    case K::caps: c.caps = on; return true;
    case K::scaps: c.scaps = on; return true;
    case K::v: c.hidden = on; return true;
    default: return false;
    }
}

class Reader {
public:
    Reader(QTextDocument* doc, ReadReport* report) : doc_(doc), report_(report) {}

    void run(std::string_view in);

private:
    // ---- parsing
    void onWord(const Token& t);
    void onKeyword(K k, bool hasParam, int param);
    void onText(std::string_view bytes);
    void onByte(unsigned char b);
    void openGroup();
    void closeGroup();

    Group& g() { return stack_.back(); }
    CharState& cs() { return stack_.back().cs; }
    ParaState& ps() { return stack_.back().ps; }

    // ---- text
    const CodePage* pageFor(int font);
    void appendChar(QChar c);
    void appendBytes(std::string_view bytes);
    void flushBytes();
    Frag& textFrag();

    // ---- structure
    void finishPara(int depth);
    std::vector<Item>& container(int depth);
    void closeLevel();
    void endCell(int depth);
    void endRow(int depth);
    RowDefs& defs() { return g().nestProps ? nestDefs_ : topDefs_; }

    // ---- fonts, colours, styles, pictures
    void fontTableText(std::string_view bytes);
    void colorTableText(std::string_view bytes);
    void styleSheetText(std::string_view bytes);
    void finishFontTable();
    void setFontName();
    void startPicture();
    void finishPicture();
    void listWord(K k, bool hasParam, int param);
    ListLevel* currentLevel();
    QString levelTemplate(const ListLevel& level);
    void numberParagraph(Para& para);
    bool symbolicFont(int font) const;
    QImage boxImage(int w, int h);

    // ---- output
    void emitItems(QTextCursor& c, std::vector<Item>& items, bool& fresh);
    void emitPara(QTextCursor& c, Para& p, bool& fresh);
    void emitTable(QTextCursor& c, TableData& t, bool& fresh);
    QTextCharFormat charFormat(const CharState& s);
    QTextBlockFormat blockFormat(const Para& p);
    QTextBlockFormat makeBlockFormat(const Para& p);
    QColor color(int index) const;

    QTextDocument* doc_;
    ReadReport* report_;

    std::vector<Group> stack_;
    int excessDepth_ = 0;
    bool star_ = false;
    int skipFallback_ = 0;
    bool done_ = false;

    // document
    const CodePage* ansi_ = CodePage::get(1252);
    int deff_ = -1;
    int deftab_ = 0;
    std::unordered_map<int, Font> fonts_;
    int curFont_ = -1;  // font table entry being read
    QString fontName_;
    std::vector<QColor> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSet_ = false;
    std::unordered_map<int, std::vector<StyleWord>> styles_;  // key: kind * 2^24 + number
    int styleKey_ = 0;
    bool replaying_ = false;

    // text being collected
    Para cur_;
    bool curHasContent_ = false;
    bool pendingPageBreak_ = false;
    bool csDirty_ = true;
    QByteArray mbBytes_;
    const CodePage* mbPage_ = nullptr;

    bool shapeShown_ = false;  // the current \shp gave a picture or a text box

    // lists
    enum class ListEntry : std::uint8_t { None, List, Override };
    ListEntry listEntry_ = ListEntry::None;
    bool levelOpen_ = false;        // words of \listtable go to the last \listlevel
    bool overrideStartAt_ = false;  // the current \lfolevel restarts its level
    std::vector<ListDef> lists_;
    std::vector<ListOverride> overrides_;
    std::unordered_map<int, std::size_t> listById_, overrideByLs_;
    std::unordered_map<int, ListCounters> counters_;  // by list id: lists go on across their overrides

    // tables
    std::vector<Item> body_;
    std::vector<Level> levels_;
    RowDefs topDefs_, nestDefs_;

    // pictures
    struct PictState {
        K kind = K::None;
        int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
        QByteArray data;
        int nibble = -1;
    } pict_;
    std::vector<Picture> pictures_;
    QHash<quint64, QString> boxes_;
    qint64 cellBudget_ = kMaxDocumentCells;

    // the code page of the last font asked for
    int pageFont_ = INT_MIN;
    const CodePage* pageAnsi_ = nullptr;
    const CodePage* page_ = nullptr;

    // output caches
    struct CharStateHash {
        std::size_t operator()(const CharState& c) const
        {
            std::size_t h = std::size_t(c.font) * 1000003u ^ std::size_t(c.fs) * 9176u ^ std::size_t(c.fg) * 131u ^
                            std::size_t(c.bg) * 7919u;
            h ^= (std::size_t(c.bold) | std::size_t(c.italic) << 1 | std::size_t(c.strike) << 2 |
                  std::size_t(c.caps) << 3 | std::size_t(c.scaps) << 4 | std::size_t(c.hidden) << 5 |
                  std::size_t(c.ul) << 6 | std::size_t(std::uint8_t(c.vpos)) << 10) * 2654435761u;
            return h;
        }
    };
    std::unordered_map<CharState, QTextCharFormat, CharStateHash> formats_;
    CharState lastCs_;
    QTextCharFormat lastFmt_;
    bool haveLastFmt_ = false;
    ParaState lastPs_;
    bool lastPageBreak_ = false;
    QTextBlockFormat lastBf_;
    bool haveLastBf_ = false;
};

void Reader::run(std::string_view in)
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
            if (started && stack_.size() == 1 && excessDepth_ == 0) done_ = true;  // the document's own group ended
            break;
        case Token::Word:
            if (skipFallback_ > 0) {
                --skipFallback_;
                break;
            }
            onWord(t);
            break;
        case Token::Symbol: {
            if (skipFallback_ > 0) {
                --skipFallback_;
                break;
            }
            const char c = t.symbol;
            if (c == '*') {
                star_ = true;
                break;
            }
            star_ = false;
            if (g().dest != Dest::Normal) {
                if (c == '\\' || c == '{' || c == '}') onText(std::string_view(&t.symbol, 1));
                break;
            }
            switch (c) {
            case '\\': case '{': case '}': onText(std::string_view(&t.symbol, 1)); break;
            case '~': appendChar(QChar(0x00A0)); break;
            case '-': appendChar(QChar(0x00AD)); break;
            case '_': appendChar(QChar(0x2011)); break;
            case '\n': case '\r': onKeyword(K::par, false, 0); break;
            case '\t': appendChar(QChar('\t')); break;
            default: break;  // \: \| and the like carry nothing visible
            }
            break;
        }
        case Token::Text:
            star_ = false;
            if (skipFallback_ > 0) {
                const std::size_t n = std::min<std::size_t>(std::size_t(skipFallback_), t.text.size());
                skipFallback_ -= int(n);
                t.text.remove_prefix(n);
                if (t.text.empty()) break;
            }
            onText(t.text);
            break;
        case Token::Hex:
            star_ = false;
            if (skipFallback_ > 0) {
                --skipFallback_;
                break;
            }
            onByte(t.hex);
            break;
        case Token::Binary:
            star_ = false;
            if (skipFallback_ > 0) {
                --skipFallback_;
                break;
            }
            if (g().dest == Dest::Pict) pict_.data.append(t.text.data(), qsizetype(t.text.size()));
            break;
        }
    }
    report_->unclosedGroups = int(stack_.size()) - 1 + excessDepth_;
    if (report_->unclosedGroups > 0 && g().dest == Dest::Pict) finishPicture();

    // What was written after the last paragraph mark is a paragraph too.
    flushBytes();
    if (curHasContent_) finishPara(ps().depth());
    while (!levels_.empty()) closeLevel();

    QTextOption option = doc_->defaultTextOption();
    option.setTabStopDistance(twipsToPx(deftab_ > 0 ? deftab_ : 720));
    doc_->setDefaultTextOption(option);

    QTextCursor c(doc_);
    bool fresh = true;
    // One edit block: the document settles its frames and blocks once at
    // the end rather than after every insertion.
    c.beginEditBlock();
    emitItems(c, body_, fresh);
    c.endEditBlock();
}

void Reader::openGroup()
{
    if (int(stack_.size()) >= kMaxDepth) {
        ++excessDepth_;
        report_->depthLimited = true;
        return;
    }
    flushBytes();
    Group next = stack_.back();
    if (next.dest == Dest::StyleSheet && stack_.size() >= 2) styleKey_ = 0;  // an entry without \s is style 0
    stack_.push_back(std::move(next));
    csDirty_ = true;
}

void Reader::closeGroup()
{
    if (excessDepth_ > 0) {
        --excessDepth_;
        return;
    }
    if (stack_.size() <= 1) {
        ++report_->strayCloses;
        return;
    }
    flushBytes();
    // The document's own group ends: its last paragraph still has the
    // properties it was written with.
    if (stack_.size() == 2 && curHasContent_) finishPara(ps().depth());
    const Dest closing = g().dest;
    stack_.pop_back();
    csDirty_ = true;
    if (closing == Dest::Pict && g().dest != Dest::Pict) {
        if (g().dest == Dest::Shape) shapeShown_ = true;
        finishPicture();
    }
    if (closing == Dest::FontTable && g().dest != Dest::FontTable) finishFontTable();
    if (closing == Dest::ColorTable && g().dest != Dest::ColorTable && colorSet_) {
        colors_.push_back(QColor(red_, green_, blue_));  // last entry without its ';'
        colorSet_ = false;
    }
}

void Reader::onWord(const Token& t)
{
    const K k = lookup(t.text);
    if (star_) {
        star_ = false;
        // An ignorable destination we do not know: skip the whole group.
        const bool known = isDestination(k) ||
                           (g().dest == Dest::StyleSheet && (k == K::cs || k == K::ds || k == K::ts));
        if (!known) {
            g().dest = Dest::Skip;
            return;
        }
    }
    if (k == K::None) return;
    const Dest d = g().dest;
    if (d == Dest::Skip) return;
    if (d == Dest::Shape) {
        // Of a shape's properties only its picture and its text box are shown.
        switch (k) {
        case K::pict: g().dest = Dest::Pict; startPicture(); return;
        case K::shptxt: g().dest = Dest::Normal; shapeShown_ = true; return;
        case K::sp: case K::sn: case K::sv: return;
        default:
            if (isDestination(k)) g().dest = Dest::Skip;
            return;
        }
    }
    if (d == Dest::Upr) {
        if (k == K::ud) g().dest = g().uprParent;
        return;
    }
    if (k == K::u) {
        // \uN: a UTF-16 unit (negative above 32767), then \ucN fallback characters to skip.
        if (!t.hasParam) return;
        const int v = t.param < 0 ? t.param + 65536 : t.param;
        QChar ch(char16_t(v & 0xFFFF));
        if (d == Dest::Normal) {
            // Symbol fonts' characters written as their private-use code: the glyph position.
            if (v >= 0xF020 && v <= 0xF0FF && symbolicFont(cs().font)) ch = pageFor(cs().font)->byte(uchar(v - 0xF000));
            appendChar(ch);
        } else if (d == Dest::FontTable && fontName_.size() < 256) {
            fontName_.append(ch);
        } else if (d == Dest::LevelText) {
            if (ListLevel* level = currentLevel(); level && level->text.size() < kMaxLevelText)
                level->text.push_back(kUnicodeUnit + v);
        }
        skipFallback_ = g().uc;
        return;
    }
    onKeyword(k, t.hasParam, t.param);
}

void Reader::onKeyword(K k, bool hasParam, int param)
{
    flushBytes();  // multi-byte text so far keeps the formatting it was written with
    const Dest d = g().dest;
    const bool on = !hasParam || param != 0;

    if (d == Dest::StyleSheet) {
        switch (k) {
        case K::s: styleKey_ = param; styles_[styleKey_].clear(); return;
        case K::cs: styleKey_ = (1 << 24) + param; styles_[styleKey_].clear(); return;
        case K::ds: case K::ts: styleKey_ = -1; return;
        default:
            if (isStyleFormatting(k) && styleKey_ >= 0) styles_[styleKey_].push_back({k, hasParam, param});
            if (!isDestination(k) && k != K::uc) return;
        }
    }

    switch (k) {
    // ---- destinations
    case K::fonttbl: g().dest = Dest::FontTable; return;
    case K::colortbl: g().dest = Dest::ColorTable; colors_.clear(); colorSet_ = false; return;
    case K::stylesheet: g().dest = Dest::StyleSheet; styleKey_ = 0; return;
    case K::pict:
        if (d == Dest::Normal) {
            g().dest = Dest::Pict;
            startPicture();
        } else {
            g().dest = Dest::Skip;
        }
        return;
    case K::nonshppict: case K::skip: g().dest = Dest::Skip; return;
    case K::upr:
        g().uprParent = d;
        g().dest = Dest::Upr;
        return;
    case K::shppict: case K::fldrslt: case K::ud: return;  // their content is ordinary text
    case K::nesttableprops: g().nestProps = true; return;
    case K::listtable: case K::listoverridetable:
        g().dest = d == Dest::Normal ? Dest::ListTable : Dest::Skip;
        listEntry_ = ListEntry::None;
        return;
    case K::leveltext:
        if (d == Dest::ListTable && currentLevel()) {
            g().dest = Dest::LevelText;
            currentLevel()->text.clear();
        } else {
            g().dest = Dest::Skip;
        }
        return;
    case K::listtext: if (d == Dest::Normal) cur_.listText = true; return;
    case K::shp: if (d == Dest::Normal) shapeShown_ = false; return;
    case K::shpinst: g().dest = d == Dest::Normal ? Dest::Shape : Dest::Skip; return;
    // The result is the shape drawn for readers that cannot: shown only when
    // the shape itself gave nothing.
    case K::shprslt: if (shapeShown_ || d != Dest::Normal) g().dest = Dest::Skip; return;
    case K::sp: case K::sn: case K::sv: case K::shptxt: g().dest = Dest::Skip; return;
    default: break;
    }

    if (d == Dest::FontTable) {
        switch (k) {
        case K::f:
            curFont_ = param;
            fontName_.clear();
            fonts_[curFont_] = Font{};
            return;
        case K::fcharset: if (fonts_.count(curFont_)) fonts_[curFont_].charset = param; return;
        case K::cpg: if (fonts_.count(curFont_)) fonts_[curFont_].cpg = param; return;
        case K::froman: if (fonts_.count(curFont_)) fonts_[curFont_].hint = QFont::Serif; return;
        case K::fswiss: if (fonts_.count(curFont_)) fonts_[curFont_].hint = QFont::SansSerif; return;
        case K::fmodern: if (fonts_.count(curFont_)) fonts_[curFont_].hint = QFont::Monospace; return;
        case K::fscript: if (fonts_.count(curFont_)) fonts_[curFont_].hint = QFont::Cursive; return;
        case K::fdecor: if (fonts_.count(curFont_)) fonts_[curFont_].hint = QFont::Decorative; return;
        default: return;
        }
    }
    if (d == Dest::ColorTable) {
        switch (k) {
        case K::red: red_ = clampInt(param, 0, 255); colorSet_ = true; return;
        case K::green: green_ = clampInt(param, 0, 255); colorSet_ = true; return;
        case K::blue: blue_ = clampInt(param, 0, 255); colorSet_ = true; return;
        default: return;
        }
    }
    if (d == Dest::Pict) {
        switch (k) {
        case K::pngblip: case K::jpegblip: case K::emfblip: case K::wmetafile: case K::macpict:
        case K::dibitmap: case K::wbitmap: case K::pmmetafile:
            pict_.kind = k;
            return;
        case K::picw: pict_.picw = clampInt(param, 0, 1'000'000); return;
        case K::pich: pict_.pich = clampInt(param, 0, 1'000'000); return;
        case K::picwgoal: pict_.goalw = clampInt(param, 0, 10'000'000); return;
        case K::pichgoal: pict_.goalh = clampInt(param, 0, 10'000'000); return;
        case K::picscalex: pict_.scalex = clampInt(param, 1, 10'000); return;
        case K::picscaley: pict_.scaley = clampInt(param, 1, 10'000); return;
        default: return;
        }
    }

    // ---- document settings (valid anywhere outside the tables above)
    switch (k) {
    case K::ansi: ansi_ = CodePage::get(1252); return;
    case K::mac: ansi_ = CodePage::get(10000); return;
    case K::pc: ansi_ = CodePage::get(437); return;
    case K::pca: ansi_ = CodePage::get(850); return;
    case K::ansicpg: if (hasParam && param > 0) ansi_ = CodePage::get(param); return;
    case K::deff: deff_ = param; pageFont_ = INT_MIN; return;
    case K::deftab: deftab_ = clampInt(param, 0, 100'000); return;
    case K::uc: g().uc = clampInt(param, 0, 255); return;
    default: break;
    }
    if (d == Dest::ListTable) {
        listWord(k, hasParam, param);
        return;
    }
    if (d != Dest::Normal) return;

    if (applyCharWord(cs(), k, hasParam, param)) {
        csDirty_ = true;
        return;
    }
    ParaState& p = ps();
    switch (k) {
    case K::s: case K::cs: {
        if (replaying_) return;
        const auto it = styles_.find(k == K::s ? param : (1 << 24) + param);
        if (it == styles_.end()) return;
        replaying_ = true;
        for (const StyleWord& w : it->second) onKeyword(w.k, w.hasParam, w.param);
        replaying_ = false;
        return;
    }

    // ---- paragraphs
    case K::pard: {
        ParaState fresh;
        p = fresh;
        return;
    }
    case K::par: finishPara(p.depth()); return;
    case K::sect: case K::column: finishPara(p.depth()); return;
    case K::page:
        finishPara(p.depth());
        pendingPageBreak_ = true;
        return;
    case K::line: appendChar(QChar::LineSeparator); return;
    case K::tab: appendChar(QChar('\t')); return;
    case K::ql: p.align = Qt::AlignLeft; return;
    case K::qc: p.align = Qt::AlignHCenter; return;
    case K::qr: p.align = Qt::AlignRight; return;
    case K::qj: p.align = Qt::AlignJustify; return;
    case K::li: p.li = clampInt(param, -100'000, 100'000); return;
    case K::ri: p.ri = clampInt(param, -100'000, 100'000); return;
    case K::fi: p.fi = clampInt(param, -100'000, 100'000); return;
    case K::sb: p.sb = clampInt(param, 0, 100'000); return;
    case K::sa: p.sa = clampInt(param, 0, 100'000); return;
    case K::sl: p.sl = clampInt(param, -100'000, 100'000); return;
    case K::slmult: p.slmult = on; return;
    case K::tqr: p.nextTab = QTextOption::RightTab; return;
    case K::tqc: p.nextTab = QTextOption::CenterTab; return;
    case K::tqdec: p.nextTab = QTextOption::DelimiterTab; return;
    case K::tx:
        if (p.tabs.size() < kMaxTabStops)
            p.tabs.append(QTextOption::Tab(twipsToPx(clampInt(param, 0, 100'000)), p.nextTab,
                                           p.nextTab == QTextOption::DelimiterTab ? QChar('.') : QChar()));
        p.nextTab = QTextOption::LeftTab;
        return;
    case K::pagebb: p.pagebb = on; return;
    case K::ls: p.ls = clampInt(param, 0, 1 << 24); return;
    case K::ilvl: p.ilvl = clampInt(param, 0, int(kMaxListLevels) - 1); return;
    case K::intbl: p.intbl = on; return;
    case K::itap: p.itap = clampInt(param, 0, kMaxTableDepth); return;

    // ---- special characters
    case K::emdash: appendChar(QChar(0x2014)); return;
    case K::endash: appendChar(QChar(0x2013)); return;
    case K::bullet: appendChar(QChar(0x2022)); return;
    case K::lquote: appendChar(QChar(0x2018)); return;
    case K::rquote: appendChar(QChar(0x2019)); return;
    case K::ldblquote: appendChar(QChar(0x201C)); return;
    case K::rdblquote: appendChar(QChar(0x201D)); return;
    case K::emspace: appendChar(QChar(0x2003)); return;
    case K::enspace: appendChar(QChar(0x2002)); return;
    case K::qmspace: appendChar(QChar(0x2005)); return;
    case K::zwj: appendChar(QChar(0x200D)); return;
    case K::zwnj: appendChar(QChar(0x200C)); return;
    case K::ltrmark: appendChar(QChar(0x200E)); return;
    case K::rtlmark: appendChar(QChar(0x200F)); return;

    // ---- tables
    case K::trowd: {
        RowDefs fresh;
        defs() = fresh;
        return;
    }
    case K::trleft: defs().left = clampInt(param, -100'000, 100'000); return;
    case K::trgaph: defs().gap = clampInt(param, 0, 10'000); return;
    case K::trqc: defs().align = Qt::AlignHCenter; return;
    case K::trqr: defs().align = Qt::AlignRight; return;
    case K::trql: defs().align = Qt::AlignLeft; return;
    case K::clmgf: defs().pending.hFirst = true; return;
    case K::clmrg: defs().pending.hMerge = true; return;
    case K::clvmgf: defs().pending.vFirst = true; return;
    case K::clvmrg: defs().pending.vMerge = true; return;
    case K::clcbpat: defs().pending.shade = param; return;
    case K::clvertalt: defs().pending.valign = 0; return;
    case K::clvertalc: defs().pending.valign = 1; return;
    case K::clvertalb: defs().pending.valign = 2; return;
    case K::brdrline: defs().borders = true; return;
    case K::cellx: {
        RowDefs& r = defs();
        CellDef def = r.pending;
        def.right = clampInt(param, -100'000, 1'000'000);
        r.pending = CellDef{};
        if (r.cells.size() < 4096) r.cells.push_back(def);
        return;
    }
    case K::cell: endCell(std::max(1, p.depth())); return;
    case K::nestcell: endCell(std::max(2, p.depth())); return;
    case K::row: endRow(1); return;
    case K::nestrow: endRow(std::max(2, p.depth())); return;
    default: return;
    }
}

void Reader::onText(std::string_view bytes)
{
    switch (g().dest) {
    case Dest::Normal: appendBytes(bytes); return;
    case Dest::FontTable: fontTableText(bytes); return;
    case Dest::ColorTable: colorTableText(bytes); return;
    case Dest::StyleSheet: return;
    case Dest::LevelText:
        if (ListLevel* level = currentLevel())
            for (char ch : bytes)
                if (level->text.size() < kMaxLevelText) level->text.push_back(static_cast<unsigned char>(ch));
        return;
    case Dest::Pict: {
        // Hex digits, two to a byte, anything else between them ignored.
        static const auto digits = [] {
            std::array<std::int8_t, 256> t{};
            t.fill(-1);
            for (int c = 0; c < 10; ++c) t[std::size_t('0' + c)] = std::int8_t(c);
            for (int c = 0; c < 6; ++c) t[std::size_t('a' + c)] = t[std::size_t('A' + c)] = std::int8_t(10 + c);
            return t;
        }();
        QByteArray& data = pict_.data;
        const qsizetype at = data.size();
        data.resize(at + qsizetype(bytes.size() / 2) + 1);
        char* out = data.data() + at;
        int nibble = pict_.nibble;
        for (char ch : bytes) {
            const int h = digits[static_cast<unsigned char>(ch)];
            if (h < 0) continue;
            if (nibble < 0) {
                nibble = h;
            } else {
                *out++ = char(nibble * 16 + h);
                nibble = -1;
            }
        }
        pict_.nibble = nibble;
        data.truncate(out - data.constData());
        return;
    }
    default: return;
    }
}

void Reader::onByte(unsigned char b)
{
    // \'hh is how most non-ASCII text arrives: one character, no run to set up.
    if (g().dest == Dest::Normal && !cs().hidden) {
        const CodePage* page = pageFor(cs().font);
        if (!page->multiByte() && mbBytes_.isEmpty()) {
            const QChar u = page->byte(b);
            if (u.unicode() >= 0x20 || u.unicode() == '\t') textFrag().text.append(u);
            return;
        }
    }
    const char c = char(b);
    onText(std::string_view(&c, 1));
}

// ---------------------------------------------------------------- text

const CodePage* Reader::pageFor(int font)
{
    if (font == pageFont_ && pageAnsi_ == ansi_) return page_;
    const auto it = fonts_.find(font < 0 ? deff_ : font);
    page_ = (it == fonts_.end() || !it->second.page) ? ansi_ : it->second.page;
    pageFont_ = font;
    pageAnsi_ = ansi_;
    return page_;
}

Frag& Reader::textFrag()
{
    std::vector<Frag>& frags = cur_.frags;
    if (frags.empty() || frags.back().image >= 0 ||
        (csDirty_ && frags.size() < kMaxRunsPerParagraph && !(frags.back().cs == cs()))) {
        frags.push_back(Frag{QString(), cs(), -1});
    }
    csDirty_ = false;
    curHasContent_ = true;
    return frags.back();
}

void Reader::appendChar(QChar ch)
{
    flushBytes();
    if (cs().hidden) return;
    // Characters that would split the paragraph or pose as a picture.
    const char16_t u = ch.unicode();
    if (u == 0x2029) ch = QChar::LineSeparator;
    else if ((u < 0x20 && u != '\t') || u == 0xFFFC) return;
    textFrag().text.append(ch);
}

void Reader::appendBytes(std::string_view bytes)
{
    if (cs().hidden) return;
    const CodePage* page = pageFor(cs().font);
    if (page->multiByte()) {
        if (mbPage_ != page) flushBytes();
        mbPage_ = page;
        mbBytes_.append(bytes.data(), qsizetype(bytes.size()));
        return;
    }
    flushBytes();
    QString& text = textFrag().text;
    const qsizetype at = text.size();
    const qsizetype needed = at + qsizetype(bytes.size());
    if (text.capacity() < needed) text.reserve(std::max(needed, 2 * text.capacity()));
    text.resize(needed);
    QChar* d = text.data() + at;
    for (char ch : bytes) {
        const QChar u = page->byte(static_cast<unsigned char>(ch));
        if (u.unicode() >= 0x20 || u.unicode() == '\t') *d++ = u;  // raw control bytes carry nothing
    }
    text.truncate(d - text.constData());
}

void Reader::flushBytes()
{
    if (mbBytes_.isEmpty()) return;
    const QString s = mbPage_->decode(mbBytes_);
    mbBytes_.clear();
    textFrag().text.append(s);
}

// ---------------------------------------------------------------- structure

std::vector<Item>& Reader::container(int depth)
{
    depth = std::min(depth, kMaxTableDepth);
    while (int(levels_.size()) > depth) closeLevel();
    while (int(levels_.size()) < depth) levels_.emplace_back();
    return depth == 0 ? body_ : levels_.back().cell.items;
}

void Reader::finishPara(int depth)
{
    flushBytes();
    auto para = std::make_unique<Para>(std::move(cur_));
    para->ps = ps();
    para->mark = cs();
    para->pageBreak = pendingPageBreak_ || para->ps.pagebb;
    pendingPageBreak_ = false;
    if (para->ps.ls > 0) numberParagraph(*para);
    cur_ = Para{};
    curHasContent_ = false;
    csDirty_ = true;
    container(depth).push_back(Item{std::move(para), nullptr});
}

void Reader::closeLevel()
{
    Level level = std::move(levels_.back());
    levels_.pop_back();
    const bool nested = !levels_.empty();
    if (!level.cell.items.empty()) level.row.cells.push_back(std::move(level.cell));
    if (!level.row.cells.empty()) {
        level.row.defs = nested ? nestDefs_ : topDefs_;
        level.table->rows.push_back(std::move(level.row));
    }
    if (level.table->rows.empty()) return;
    std::vector<Item>& parent = nested ? levels_.back().cell.items : body_;
    parent.push_back(Item{nullptr, std::move(level.table)});
}

void Reader::endCell(int depth)
{
    finishPara(depth);
    Level& level = levels_[std::size_t(depth) - 1];
    level.row.cells.push_back(std::move(level.cell));
    level.cell = CellData{};
}

void Reader::endRow(int depth)
{
    if (curHasContent_) endCell(depth);
    flushBytes();
    container(depth);
    Level& level = levels_[std::size_t(depth) - 1];
    if (!level.cell.items.empty()) {
        level.row.cells.push_back(std::move(level.cell));
        level.cell = CellData{};
    }
    level.row.defs = depth == 1 ? topDefs_ : nestDefs_;
    if (!level.row.cells.empty() || !level.row.defs.cells.empty())
        level.table->rows.push_back(std::move(level.row));
    level.row = RowData{};
}

// ---------------------------------------------------------------- tables of the header

void Reader::fontTableText(std::string_view bytes)
{
    for (char ch : bytes) {
        if (ch == ';') {
            setFontName();
        } else if (fontName_.size() < 256) {
            // A name's bytes are in its font's charset (Cyrillic names under \fcharset204).
            const auto it = fonts_.find(curFont_);
            const CodePage* page = it != fonts_.end() && it->second.charset >= 0 && it->second.charset != 2
                                       ? CodePage::forCharset(it->second.charset)
                                       : nullptr;
            fontName_.append((page ? page : ansi_)->byte(static_cast<unsigned char>(ch)));
        }
    }
}

void Reader::setFontName()
{
    auto it = fonts_.find(curFont_);
    if (it != fonts_.end() && it->second.name.isEmpty()) it->second.name = fontName_.trimmed();
    fontName_.clear();
}

void Reader::finishFontTable()
{
    setFontName();  // the last name without its ';'
    pageFont_ = INT_MIN;
    for (auto& [index, font] : fonts_) {
        // A font's own code page beats its charset, which beats the document's.
        const QString lower = font.name.toLower();
        if (lower.startsWith(QLatin1String("wingdings")) || lower.startsWith(QLatin1String("webdings"))) {
            font.page = CodePage::wingdings();
            font.symbolic = true;
        } else if (font.cpg > 0) {
            font.page = CodePage::get(font.cpg);
        } else if (font.charset >= 0) {
            font.page = CodePage::forCharset(font.charset);
            font.symbolic = font.charset == 2;
        }
        if (!font.page && font.charset < 0) {
            if (lower.endsWith(QLatin1String(" cyr"))) font.page = CodePage::get(1251);
            else if (lower.endsWith(QLatin1String(" ce"))) font.page = CodePage::get(1250);
        }
    }
}

void Reader::colorTableText(std::string_view bytes)
{
    for (char ch : bytes) {
        if (ch != ';') continue;
        if (colors_.size() < 4096) colors_.push_back(colorSet_ ? QColor(red_, green_, blue_) : QColor());
        red_ = green_ = blue_ = 0;
        colorSet_ = false;
    }
}

QColor Reader::color(int index) const
{
    if (index < 0 || std::size_t(index) >= colors_.size()) return QColor();
    return colors_[std::size_t(index)];
}

// ---------------------------------------------------------------- lists

bool Reader::symbolicFont(int font) const
{
    const auto it = fonts_.find(font < 0 ? deff_ : font);
    return it != fonts_.end() && it->second.symbolic;
}

ListLevel* Reader::currentLevel()
{
    if (listEntry_ != ListEntry::List || !levelOpen_ || lists_.empty() || lists_.back().levels.empty()) return nullptr;
    return &lists_.back().levels.back();
}

void Reader::listWord(K k, bool hasParam, int param)
{
    const bool on = !hasParam || param != 0;
    switch (k) {
    case K::list:
        listEntry_ = lists_.size() < kMaxLists ? ListEntry::List : ListEntry::None;
        if (listEntry_ == ListEntry::List) lists_.emplace_back();
        levelOpen_ = false;
        return;
    case K::listoverride:
        listEntry_ = overrides_.size() < kMaxLists ? ListEntry::Override : ListEntry::None;
        if (listEntry_ == ListEntry::Override) overrides_.emplace_back();
        overrideStartAt_ = false;
        return;
    case K::listlevel:
        levelOpen_ = listEntry_ == ListEntry::List && lists_.back().levels.size() < kMaxListLevels;
        if (levelOpen_) lists_.back().levels.emplace_back();
        return;
    case K::listid:
        if (listEntry_ == ListEntry::List) {
            lists_.back().id = param;
            listById_.emplace(param, lists_.size() - 1);  // the first definition of an id counts
        } else if (listEntry_ == ListEntry::Override) {
            overrides_.back().listId = param;
        }
        return;
    case K::ls:
        if (listEntry_ == ListEntry::Override) {
            overrides_.back().ls = param;
            overrideByLs_.emplace(param, overrides_.size() - 1);
        }
        return;
    case K::lfolevel:
        if (listEntry_ == ListEntry::Override) ++overrides_.back().lfoLevels;
        overrideStartAt_ = false;
        return;
    case K::listoverridestartat: overrideStartAt_ = listEntry_ == ListEntry::Override; return;
    default: break;
    }
    if (listEntry_ == ListEntry::Override && k == K::levelstartat && overrideStartAt_) {
        ListOverride& o = overrides_.back();
        if (o.lfoLevels > 0 && o.lfoLevels <= int(kMaxListLevels))
            o.starts.emplace_back(o.lfoLevels - 1, clampInt(param, 0, 1'000'000));
        return;
    }
    ListLevel* level = currentLevel();
    if (!level) return;
    switch (k) {
    case K::levelnfc: level->nfc = clampInt(param, 0, 255); return;
    case K::levelstartat: level->start = clampInt(param, 0, 1'000'000); return;
    case K::levelfollow: level->follow = clampInt(param, 0, 2); return;
    case K::levellegal: level->legal = on; return;
    case K::levelnorestart: level->noRestart = on; return;
    default: {
        CharState probe;
        if (k != K::v && level->chars.size() < 32 && applyCharWord(probe, k, hasParam, param))
            level->chars.push_back({k, hasParam, param});
        return;
    }
    }
}

// The level's text with its number places as the characters 0..8 (the
// level whose number goes there), in the code page of the number's font.
QString Reader::levelTemplate(const ListLevel& level)
{
    if (level.text.empty()) return QString();
    int font = -1;
    for (const StyleWord& w : level.chars)
        if (w.k == K::f) font = w.param;
    const CodePage* page = pageFor(font);
    const bool symbolic = symbolicFont(font);
    const int first = level.text.front();
    const std::size_t length = std::size_t(first >= kUnicodeUnit ? first - kUnicodeUnit : first);
    std::size_t end = level.text.size();
    if (end > 1 && level.text.back() == ';') --end;  // the text's terminator, when the length overstates
    end = std::min(end, 1 + length);
    QString out;
    for (std::size_t i = 1; i < end; ++i) {
        const int unit = level.text[i];
        char16_t ch;
        if (unit < kUnicodeUnit) {
            if (unit < int(kMaxListLevels)) {
                out += QChar(char16_t(unit));
                continue;
            }
            ch = page->byte(uchar(unit)).unicode();
        } else {
            const int v = unit - kUnicodeUnit;
            ch = char16_t(v);
            if (symbolic && v >= 0xF020 && v <= 0xF0FF) ch = page->byte(uchar(v - 0xF000)).unicode();
        }
        if (ch >= 0x20 && ch != 0xFFFC && ch != 0x2029) out += QChar(ch);
    }
    return out;
}

// A paragraph of a list: the list counts it, and when the writer gave no
// number as text, it gets the number the list definition makes.
void Reader::numberParagraph(Para& para)
{
    const auto ov = overrideByLs_.find(para.ps.ls);
    if (ov == overrideByLs_.end()) return;
    ListOverride& o = overrides_[ov->second];
    const auto def = listById_.find(o.listId);
    if (def == listById_.end()) return;
    const std::vector<ListLevel>& levels = lists_[def->second].levels;
    if (levels.empty()) return;
    const std::size_t at = std::min<std::size_t>(std::size_t(para.ps.ilvl), levels.size() - 1);

    ListCounters& counters = counters_[o.listId];
    if (!o.used) {
        // An override that restarts its list does so where it is first used.
        o.used = true;
        for (const auto& [level, start] : o.starts) {
            counters.value[std::size_t(level)] = start - 1;
            counters.started[std::size_t(level)] = true;
        }
    }
    if (!counters.started[at]) {
        counters.value[at] = levels[at].start - 1;
        counters.started[at] = true;
    }
    if (counters.value[at] < 1'000'000'000) ++counters.value[at];
    for (std::size_t k = at + 1; k < kMaxListLevels; ++k)
        if (k >= levels.size() || !levels[k].noRestart) counters.started[k] = false;
    if (para.listText) return;

    const ListLevel& level = levels[at];
    QString number;
    for (QChar ch : levelTemplate(level)) {
        const std::size_t place = ch.unicode();
        if (place >= kMaxListLevels) {
            number += ch;
            continue;
        }
        const int start = place < levels.size() ? levels[place].start : 1;
        const int value = place <= at && counters.started[place] ? counters.value[place] : start;
        const int nfc = place < levels.size() && !(level.legal && place < at) ? levels[place].nfc : NfcDecimal;
        number += formatListNumber(value, nfc);
    }
    if (number.isEmpty()) return;  // no number and no bullet: nothing to set apart either
    if (level.follow == 0) number += QChar('\t');
    else if (level.follow == 1) number += QChar(' ');

    CharState numberCs = para.mark;
    for (const Frag& f : para.frags)
        if (f.image < 0) {
            numberCs = f.cs;
            break;
        }
    for (const StyleWord& w : level.chars) applyCharWord(numberCs, w.k, w.hasParam, w.param);
    numberCs.hidden = false;
    para.frags.insert(para.frags.begin(), Frag{number, numberCs, -1});
}

// ---------------------------------------------------------------- pictures

void Reader::startPicture()
{
    pict_ = PictState{};
}

QImage Reader::boxImage(int w, int h)
{
    QImage img(std::clamp(w, 2, kMaxBoxSide), std::clamp(h, 2, kMaxBoxSide), QImage::Format_RGB32);
    img.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&img);
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    painter.drawRect(0, 0, img.width() - 1, img.height() - 1);
    painter.drawLine(0, 0, img.width() - 1, img.height() - 1);
    painter.drawLine(0, img.height() - 1, img.width() - 1, 0);
    return img;
}

void Reader::finishPicture()
{
    PictState p = std::move(pict_);
    pict_ = PictState{};
    if (cs().hidden) return;

    // Goal sizes are twips; without them \picw/\pich are pixels for bitmaps
    // and hundredths of a millimetre for metafiles.
    const bool metafile = p.kind == K::emfblip || p.kind == K::wmetafile || p.kind == K::pmmetafile ||
                          p.kind == K::macpict;
    auto natural = [&](int goal, int size) -> double {
        if (goal > 0) return twipsToPx(goal);
        if (metafile) return size * 96.0 / 2540.0;
        return size;
    };
    double w = natural(p.goalw, p.picw) * p.scalex / 100.0;
    double h = natural(p.goalh, p.pich) * p.scaley / 100.0;

    QImage image;
    bool broken = false;
    if (p.kind == K::pngblip || p.kind == K::jpegblip) {
        QBuffer buffer(&p.data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, p.kind == K::pngblip ? "png" : "jpeg");
        reader.setAllocationLimit(int(kMaxImagePixels * 4 / (1024 * 1024)) + 1);
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
            qint64(size.width()) * size.height() > kMaxImagePixels) {
            broken = true;
        } else {
            image = reader.read();
            broken = image.isNull();
        }
        if (!broken) {
            if (w <= 0 || h <= 0) {
                w = image.width() * p.scalex / 100.0;
                h = image.height() * p.scaley / 100.0;
            }
        }
    }
    if (w <= 0 || h <= 0) w = h = 32;
    if (w > kMaxShownSide || h > kMaxShownSide) {
        const double f = kMaxShownSide / std::max(w, h);
        w = std::max(1.0, w * f);
        h = std::max(1.0, h * f);
    }

    QString name;
    if (!image.isNull()) {
        ++report_->pictures;
        name = QStringLiteral("rtfpict:%1").arg(pictures_.size());
        doc_->addResource(QTextDocument::ImageResource, QUrl(name), image);
    } else {
        if (broken) ++report_->brokenPictures;
        else ++report_->pictureBoxes;
        const quint64 key = (quint64(qRound(w)) << 32) | quint64(qRound(h));
        name = boxes_.value(key);
        if (name.isEmpty()) {
            name = QStringLiteral("rtfbox:%1x%2").arg(qRound(w)).arg(qRound(h));
            doc_->addResource(QTextDocument::ImageResource, QUrl(name), boxImage(qRound(w), qRound(h)));
            boxes_.insert(key, name);
        }
    }
    flushBytes();
    const int index = int(pictures_.size());
    pictures_.push_back(Picture{name, w, h});
    cur_.frags.push_back(Frag{QString(), cs(), index});
    curHasContent_ = true;
    csDirty_ = true;
}

// ---------------------------------------------------------------- output

QTextCharFormat Reader::charFormat(const CharState& s)
{
    if (haveLastFmt_ && s == lastCs_) return lastFmt_;
    if (const auto it = formats_.find(s); it != formats_.end()) {
        lastCs_ = s;
        lastFmt_ = it->second;
        return lastFmt_;
    }
    QTextCharFormat f;
    const auto it = fonts_.find(s.font < 0 ? deff_ : s.font);
    if (it != fonts_.end()) {
        if (!it->second.symbolic && !it->second.name.isEmpty())
            f.setFontFamilies(QStringList{it->second.name});
        if (it->second.hint != QFont::AnyStyle) f.setFontStyleHint(it->second.hint);
    }
    f.setFontPointSize(s.fs / 2.0);
    if (s.bold) f.setFontWeight(QFont::Bold);
    if (s.italic) f.setFontItalic(true);
    if (s.strike) f.setFontStrikeOut(true);
    switch (s.ul) {
    case UlSingle: f.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
    case UlDotted: f.setUnderlineStyle(QTextCharFormat::DotLine); break;
    case UlDash: f.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
    case UlWave: f.setUnderlineStyle(QTextCharFormat::WaveUnderline); break;
    default: break;
    }
    if (s.vpos > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (s.vpos < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (s.caps) f.setFontCapitalization(QFont::AllUppercase);
    else if (s.scaps) f.setFontCapitalization(QFont::SmallCaps);
    const QColor fg = color(s.fg);
    if (fg.isValid()) f.setForeground(fg);
    const QColor bg = color(s.bg);
    if (bg.isValid()) f.setBackground(bg);
    lastCs_ = s;
    lastFmt_ = f;
    haveLastFmt_ = true;
    if (formats_.size() < 4096) formats_.emplace(s, f);
    return f;
}

QTextBlockFormat Reader::blockFormat(const Para& para)
{
    // Paragraphs mostly come in runs of one format: the last one is kept.
    if (haveLastBf_ && para.pageBreak == lastPageBreak_ && para.ps == lastPs_) return lastBf_;
    QTextBlockFormat f = makeBlockFormat(para);
    lastPs_ = para.ps;
    lastPageBreak_ = para.pageBreak;
    lastBf_ = f;
    haveLastBf_ = true;
    return f;
}

QTextBlockFormat Reader::makeBlockFormat(const Para& para)
{
    const ParaState& p = para.ps;
    QTextBlockFormat f;
    f.setAlignment(p.align);
    if (p.li) f.setLeftMargin(std::max(0.0, twipsToPx(p.li)));
    if (p.ri) f.setRightMargin(std::max(0.0, twipsToPx(p.ri)));
    if (p.fi) f.setTextIndent(twipsToPx(p.fi));
    if (p.sb) f.setTopMargin(twipsToPx(p.sb));
    if (p.sa) f.setBottomMargin(twipsToPx(p.sa));
    if (p.sl != 0) {
        if (p.slmult && p.sl > 0) f.setLineHeight(p.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.sl > 0) f.setLineHeight(twipsToPx(p.sl), QTextBlockFormat::MinimumHeight);
        else f.setLineHeight(twipsToPx(-p.sl), QTextBlockFormat::FixedHeight);
    }
    // Qt measures tab stops from where the first line starts, RTF from the
    // paragraph's left edge; a hanging indent is a stop of its own (unless a
    // written stop comes before it), as list numbers rely on.
    const double origin = std::max(0.0, twipsToPx(p.li)) + twipsToPx(p.fi);
    QList<QTextOption::Tab> tabs;
    for (QTextOption::Tab t : p.tabs) {
        t.position -= origin;
        if (t.position > 0) tabs.append(t);
    }
    if (p.fi < 0) {
        const double hanging = -twipsToPx(p.fi);
        if (tabs.isEmpty() || tabs.front().position > hanging) tabs.prepend(QTextOption::Tab(hanging, QTextOption::LeftTab));
    }
    if (!tabs.isEmpty()) {
        std::sort(tabs.begin(), tabs.end(), [](const QTextOption::Tab& a, const QTextOption::Tab& b) {
            return a.position < b.position;
        });
        f.setTabPositions(tabs);
    }
    if (para.pageBreak) f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    return f;
}

void Reader::emitItems(QTextCursor& c, std::vector<Item>& items, bool& fresh)
{
    for (Item& item : items) {
        if (item.para) emitPara(c, *item.para, fresh);
        else if (item.table) emitTable(c, *item.table, fresh);
    }
}

void Reader::emitPara(QTextCursor& c, Para& p, bool& fresh)
{
    const QTextBlockFormat bf = blockFormat(p);
    const QTextCharFormat mark = charFormat(p.mark);
    if (fresh) {
        // Merged, not set: the first block's mark of a table cell carries the
        // cell's own format (its spans among it).
        c.setBlockFormat(bf);
        if (p.frags.empty()) c.mergeBlockCharFormat(mark);  // only an empty line takes its height from it
        fresh = false;
    } else {
        c.insertBlock(bf, mark);
    }
    for (const Frag& f : p.frags) {
        if (f.image >= 0) {
            const Picture& pic = pictures_[std::size_t(f.image)];
            QTextImageFormat img;
            img.setName(pic.name);
            img.setWidth(pic.width);
            img.setHeight(pic.height);
            c.insertImage(img);
        } else if (!f.text.isEmpty()) {
            c.insertText(f.text, charFormat(f.cs));
        }
    }
}

void Reader::emitTable(QTextCursor& c, TableData& t, bool& fresh)
{
    struct Placed {
        CellData* data;
        const CellDef* def;
        int row, col, rows, cols;
    };

    // Column grid: the union of every row's cell edges.
    std::vector<int> edges;
    std::vector<std::vector<int>> rowEdges(t.rows.size());
    bool borders = false;
    int left = INT_MAX;
    int gap = 0;
    Qt::Alignment align = Qt::AlignLeft;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        RowData& row = t.rows[r];
        RowDefs& d = row.defs;
        // Empty cells beyond the row's definitions (some writers end nested
        // rows with an extra \cell) are not part of the table.
        while (row.cells.size() > d.cells.size() && !hasText(row.cells.back())) row.cells.pop_back();
        while (d.cells.size() < row.cells.size()) {  // cells without a \cellx
            CellDef extra;
            extra.right = (d.cells.empty() ? d.left : d.cells.back().right) + 1440;
            d.cells.push_back(extra);
        }
        std::vector<int>& e = rowEdges[r];
        e.push_back(d.left);
        for (const CellDef& def : d.cells) e.push_back(std::max(def.right, e.back() + 1));
        edges.insert(edges.end(), e.begin(), e.end());
        borders = borders || d.borders;
        left = std::min(left, d.left);
        gap = std::max(gap, d.gap);
        if (r == 0) align = d.align;
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    const bool gridded = edges.size() >= 2 && int(edges.size()) - 1 <= kMaxGridColumns;

    std::vector<Placed> placed;
    int columns = 1;
    if (gridded) {
        columns = int(edges.size()) - 1;
    } else {
        for (const RowData& row : t.rows) columns = std::max<int>(columns, int(row.defs.cells.size()));
        columns = std::min(columns, 4096);
    }
    const int rows = int(t.rows.size());
    // Open vertical merges by grid column: index into placed.
    std::vector<int> vOpen(std::size_t(columns), -1);
    for (int r = 0; r < rows; ++r) {
        RowData& row = t.rows[std::size_t(r)];
        const std::vector<int>& e = rowEdges[std::size_t(r)];
        const std::size_t n = row.defs.cells.size();
        std::vector<bool> continued(std::size_t(columns), false);
        int lastPlaced = -1;
        for (std::size_t i = 0; i < n && i < 4096; ++i) {
            int c0, c1;
            if (gridded) {
                c0 = int(std::lower_bound(edges.begin(), edges.end(), e[i]) - edges.begin());
                c1 = int(std::lower_bound(edges.begin(), edges.end(), e[i + 1]) - edges.begin());
            } else {
                c0 = int(i);
                c1 = (i + 1 == n) ? columns : int(i) + 1;
            }
            if (c0 >= columns) break;
            c1 = std::clamp(c1, c0 + 1, columns);
            const CellDef& def = row.defs.cells[i];
            CellData* data = i < row.cells.size() ? &row.cells[i] : nullptr;
            if (def.hMerge && lastPlaced >= 0 && !def.hFirst) {
                Placed& prev = placed[std::size_t(lastPlaced)];
                prev.cols = c1 - prev.col;
                if (data && prev.data && hasText(*data))
                    for (Item& it : data->items) prev.data->items.push_back(std::move(it));
                continue;
            }
            if (def.vMerge && !def.vFirst && vOpen[std::size_t(c0)] >= 0) {
                Placed& head = placed[std::size_t(vOpen[std::size_t(c0)])];
                if (head.col == c0 && head.cols == c1 - c0 && head.row + head.rows == r) {
                    head.rows += 1;
                    for (int k = c0; k < c1; ++k) continued[std::size_t(k)] = true;
                    // Text written into a merged-away cell is kept, after the head's own.
                    if (data && head.data && hasText(*data))
                        for (Item& it : data->items) head.data->items.push_back(std::move(it));
                    continue;
                }
            }
            placed.push_back(Placed{data, &def, r, c0, 1, c1 - c0});
            lastPlaced = int(placed.size()) - 1;
            if (def.vFirst) {
                for (int k = c0; k < c1; ++k) vOpen[std::size_t(k)] = lastPlaced;
                continued[std::size_t(c0)] = true;
            }
        }
        for (int k = 0; k < columns; ++k)
            if (!continued[std::size_t(k)]) vOpen[std::size_t(k)] = -1;
    }

    // A grid far larger than the cells written (only a hostile input makes
    // one) would cost more than the input is worth: show the cells' content
    // in order instead.
    if (qint64(rows) * columns > std::min(kMaxGridCells, cellBudget_)) {
        for (RowData& row : t.rows)
            for (CellData& cell : row.cells) emitItems(c, cell.items, fresh);
        return;
    }

    cellBudget_ -= qint64(rows) * columns;

    QTextTableFormat tf;
    tf.setCellSpacing(0);
    tf.setCellPadding(std::clamp(twipsToPx(gap), 1.0, 40.0));
    tf.setBorderCollapse(true);
    tf.setBorder(borders ? 1 : 0);
    tf.setBorderBrush(QBrush(Qt::black));
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setMargin(0);
    if (left != INT_MAX && left > 0) tf.setLeftMargin(twipsToPx(left));
    tf.setAlignment(align);
    if (gridded) {
        QList<QTextLength> widths;
        for (int k = 0; k < columns; ++k)
            widths.append(QTextLength(QTextLength::FixedLength, twipsToPx(edges[std::size_t(k) + 1] - edges[std::size_t(k)])));
        tf.setColumnWidthConstraints(widths);
    }

    if (fresh && c.block().text().isEmpty()) {
        // A table cannot be the first thing of a document or cell, nor
        // follow another table directly: the empty block Qt keeps before it
        // is made as small as it can be, and is no paragraph of the text.
        QTextBlockFormat tiny;
        tiny.setProperty(kSpacerProperty, true);
        tiny.setLineHeight(1, QTextBlockFormat::FixedHeight);
        c.setBlockFormat(tiny);
        QTextCharFormat small;
        small.setFontPointSize(1);
        c.setBlockCharFormat(small);
    }
    QTextTable* table = c.insertTable(rows, columns, tf);
    // Each merge makes the table rebuild its grid; past a budget the rest are
    // left unmerged (their text still shows, in the first cell of the span).
    qint64 mergeBudget = kMergeBudget;
    const qint64 gridCells = qint64(rows) * columns;
    for (const Placed& p : placed) {
        if (p.rows == 1 && p.cols == 1) continue;
        if (mergeBudget < gridCells) break;
        mergeBudget -= gridCells;
        table->mergeCells(p.row, p.col, p.rows, p.cols);
    }
    for (const Placed& p : placed) {
        QTextTableCell cell = table->cellAt(p.row, p.col);
        if (p.data) {
            QTextCursor cc = cell.firstCursorPosition();
            bool cellFresh = true;
            emitItems(cc, p.data->items, cellFresh);
        }
        // After the content: a cell's format is the format of its first
        // block's mark, which the content sets.
        const QColor shade = color(p.def->shade);
        if (shade.isValid() || p.def->valign) {
            QTextTableCellFormat cf = cell.format().toTableCellFormat();
            if (shade.isValid()) cf.setBackground(shade);
            if (p.def->valign == 1) cf.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            else if (p.def->valign == 2) cf.setVerticalAlignment(QTextCharFormat::AlignBottom);
            cell.setFormat(cf);
        }
    }
    c.setPosition(table->lastPosition() + 1);
    fresh = true;
}

}  // namespace

QString ReadReport::problems() const
{
    QStringList out;
    if (!isRtf) out << QStringLiteral("not an RTF document (shown as plain text)");
    if (unclosedGroups > 0) out << QStringLiteral("%1 group(s) not closed: the document is truncated").arg(unclosedGroups);
    if (strayCloses > 0) out << QStringLiteral("%1 unmatched '}'").arg(strayCloses);
    if (depthLimited) out << QStringLiteral("nesting too deep, flattened");
    if (brokenPictures > 0) out << QStringLiteral("%1 picture(s) that do not decode").arg(brokenPictures);
    return out.join(QStringLiteral("; "));
}

ReadReport RtfReader::read(const QByteArray& rtf, QTextDocument* doc)
{
    ReadReport report;
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();

    qsizetype start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\t' || rtf[start] == '\r' || rtf[start] == '\n'))
        ++start;
    if (rtf.size() >= 3 && uchar(rtf[0]) == 0xEF && uchar(rtf[1]) == 0xBB && uchar(rtf[2]) == 0xBF) start = 3;
    const std::string_view in(rtf.constData() + start, std::size_t(rtf.size() - start));
    if (in.substr(0, 5) != "{\\rtf") {
        report.isRtf = !rtf.isEmpty() ? false : true;
        if (!rtf.isEmpty()) {
            QString text = CodePage::get(1251)->decode(rtf);
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QChar('\r'), QChar('\n'));
            text.replace(QChar(0), QChar(0xFFFD));
            doc->setPlainText(text);
        }
    } else {
        Reader(doc, &report).run(in);
    }
    doc->setUndoRedoEnabled(undo);
    return report;
}

namespace {

void collectLines(QTextFrame* frame, QStringList& out, bool inCell);

bool isSpacer(const QTextBlock& b)
{
    return b.text().isEmpty() && b.blockFormat().boolProperty(kSpacerProperty);
}

QString cleanBlockText(const QTextBlock& b, bool inCell)
{
    QString s = b.text();
    s.remove(QChar::ObjectReplacementCharacter);
    s.replace(QChar::LineSeparator, inCell ? QChar(' ') : QChar('\n'));
    return s;
}

QString cellText(const QTextTableCell& cell)
{
    QStringList parts;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            QStringList inner;
            collectLines(child, inner, true);
            for (const QString& s : inner)
                if (!s.trimmed().isEmpty()) parts << s.trimmed();
        } else {
            const QString s = cleanBlockText(it.currentBlock(), true).trimmed();
            if (!s.isEmpty()) parts << s;
        }
    }
    return parts.join(QChar(' '));
}

void collectLines(QTextFrame* frame, QStringList& out, bool inCell)
{
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int col = 0; col < table->columns(); ++col) {
                const QTextTableCell cell = table->cellAt(r, col);
                if (cell.row() != r || cell.column() != col) continue;  // covered by a merge
                cells << cellText(cell);
            }
            out << cells.join(inCell ? QChar(' ') : QChar('\t'));
        }
        return;
    }
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) collectLines(child, out, inCell);
        else if (!isSpacer(it.currentBlock())) out << cleanBlockText(it.currentBlock(), inCell);
    }
}

}  // namespace

QString documentText(const QTextDocument& doc)
{
    QStringList lines;
    collectLines(doc.rootFrame(), lines, false);
    while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    QString out = lines.join(QChar('\n'));
    if (!out.isEmpty()) out += QChar('\n');
    return out;
}

}  // namespace rtf
