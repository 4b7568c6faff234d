/*
 * Turns the letters of a control word into a K value and answers what kind of word it is. lookup()
 * goes through a hash table that is filled once from a plain word list and only read afterwards.
 * The small classifying functions let callers sort words into destinations, picture formats and
 * style formatting. applyCharWord changes a run's character state by one word, and
 * specialCharacter gives the character that a word stands for.
 */
#include "rtf/keywords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace rtf {

namespace {

// The keys are views of string literals, which live as long as the program, so KeywordTable can
// copy the views without owning any text. Words are held without their backslash or number, and
// case matters.
const std::unordered_map<std::string_view, K>& keywords()
{
    static const std::unordered_map<std::string_view, K> map = [] {
        std::unordered_map<std::string_view, K> m = {
            {"rtf", K::rtf},
            {"ansi", K::ansi},
            {"mac", K::mac},
            {"pc", K::pc},
            {"pca", K::pca},
            {"ansicpg", K::ansicpg},
            {"deff", K::deff},
            {"deftab", K::deftab},
            {"shp", K::shp},
            {"shpinst", K::shpinst},
            {"shptxt", K::shptxt},
            {"shprslt", K::shprslt},
            {"sp", K::sp},
            {"sn", K::sn},
            {"sv", K::sv},
            {"uc", K::uc},
            {"u", K::u},
            {"upr", K::upr},
            {"ud", K::ud},
            {"fonttbl", K::fonttbl},
            {"colortbl", K::colortbl},
            {"stylesheet", K::stylesheet},
            {"pict", K::pict},
            {"shppict", K::shppict},
            {"nonshppict", K::nonshppict},
            {"fldrslt", K::fldrslt},
            {"nesttableprops", K::nesttableprops},
            {"f", K::f},
            {"fcharset", K::fcharset},
            {"cpg", K::cpg},
            {"fnil", K::fnil},
            {"froman", K::froman},
            {"fswiss", K::fswiss},
            {"fmodern", K::fmodern},
            {"fscript", K::fscript},
            {"fdecor", K::fdecor},
            {"ftech", K::ftech},
            {"fbidi", K::fnil},
            {"red", K::red},
            {"green", K::green},
            {"blue", K::blue},
            {"s", K::s},
            {"cs", K::cs},
            {"ds", K::ds},
            {"ts", K::ts},
            {"plain", K::plain},
            {"b", K::b},
            {"i", K::i},
            {"ul", K::ul},
            {"ulw", K::ul},
            {"uldb", K::ul},
            {"ulth", K::ul},
            {"ulhair", K::ul},
            {"uld", K::uld},
            {"ulthd", K::uld},
            {"uldash", K::uldash},
            {"uldashd", K::uldash},
            {"uldashdd", K::uldash},
            {"ulldash", K::uldash},
            {"ulthdash", K::uldash},
            {"ulthldash", K::uldash},
            {"ulthdashd", K::uldash},
            {"ulthdashdd", K::uldash},
            {"ulwave", K::ulwave},
            {"ululdbwave", K::ulwave},
            {"ulhwave", K::ulwave},
            {"ulnone", K::ulnone},
            {"strike", K::strike},
            {"striked", K::strike},
            {"fs", K::fs},
            {"cf", K::cf},
            {"highlight", K::highlight},
            {"cb", K::cb},
            {"chcbpat", K::cb},
            {"super", K::super_},
            {"sub", K::sub},
            {"nosupersub", K::nosupersub},
            {"up", K::up},
            {"dn", K::dn},
            {"caps", K::caps},
            {"scaps", K::scaps},
            {"v", K::v},
            {"pard", K::pard},
            {"par", K::par},
            {"line", K::line},
            {"tab", K::tab},
            {"ql", K::ql},
            {"qc", K::qc},
            {"qr", K::qr},
            {"qj", K::qj},
            {"qd", K::qj},
            {"li", K::li},
            {"lin", K::li},
            {"ri", K::ri},
            {"rin", K::ri},
            {"fi", K::fi},
            {"sb", K::sb},
            {"sa", K::sa},
            {"sl", K::sl},
            {"slmult", K::slmult},
            {"tx", K::tx},
            {"tqr", K::tqr},
            {"tqc", K::tqc},
            {"tqdec", K::tqdec},
            {"page", K::page},
            {"pagebb", K::pagebb},
            {"intbl", K::intbl},
            {"itap", K::itap},
            {"sect", K::sect},
            {"column", K::column},
            {"emdash", K::emdash},
            {"endash", K::endash},
            {"bullet", K::bullet},
            {"lquote", K::lquote},
            {"rquote", K::rquote},
            {"ldblquote", K::ldblquote},
            {"rdblquote", K::rdblquote},
            {"emspace", K::emspace},
            {"enspace", K::enspace},
            {"qmspace", K::qmspace},
            {"zwj", K::zwj},
            {"zwnj", K::zwnj},
            {"ltrmark", K::ltrmark},
            {"rtlmark", K::rtlmark},
            {"trowd", K::trowd},
            {"trleft", K::trleft},
            {"trgaph", K::trgaph},
            {"trqc", K::trqc},
            {"trqr", K::trqr},
            {"trql", K::trql},
            {"cellx", K::cellx},
            {"cell", K::cell},
            {"row", K::row},
            {"nestcell", K::nestcell},
            {"nestrow", K::nestrow},
            {"clmgf", K::clmgf},
            {"clmrg", K::clmrg},
            {"clvmgf", K::clvmgf},
            {"clvmrg", K::clvmrg},
            {"clcbpat", K::clcbpat},
            {"clvertalt", K::clvertalt},
            {"clvertalc", K::clvertalc},
            {"clvertalb", K::clvertalb},
            {"brdrnone", K::brdrnone},
            {"brdrnil", K::brdrnone},
            {"pngblip", K::pngblip},
            {"jpegblip", K::jpegblip},
            {"emfblip", K::emfblip},
            {"wmetafile", K::wmetafile},
            {"macpict", K::macpict},
            {"dibitmap", K::dibitmap},
            {"wbitmap", K::wbitmap},
            {"pmmetafile", K::pmmetafile},
            {"picw", K::picw},
            {"pich", K::pich},
            {"picwgoal", K::picwgoal},
            {"pichgoal", K::pichgoal},
            {"picscalex", K::picscalex},
            {"picscaley", K::picscaley},
            {"listtable", K::listtable},
            {"listoverridetable", K::listoverridetable},
            {"list", K::list},
            {"listlevel", K::listlevel},
            {"listid", K::listid},
            {"listoverride", K::listoverride},
            {"lfolevel", K::lfolevel},
            {"listoverridestartat", K::listoverridestartat},
            {"levelnfc", K::levelnfc},
            {"levelnfcn", K::levelnfc},
            {"levelstartat", K::levelstartat},
            {"levelfollow", K::levelfollow},
            {"levellegal", K::levellegal},
            {"levelnorestart", K::levelnorestart},
            {"leveltext", K::leveltext},
            {"ls", K::ls},
            {"ilvl", K::ilvl},
            {"listtext", K::listtext},
            {"pntext", K::listtext},
            {"footnote", K::footnote},
            {"ftnalt", K::ftnalt},
            {"chftn", K::chftn},
            {"ftnstart", K::ftnstart},
            {"aftnstart", K::aftnstart},
            {"ftnnar", K::ftnnar},
            {"ftnnalc", K::ftnnalc},
            {"ftnnauc", K::ftnnauc},
            {"ftnnrlc", K::ftnnrlc},
            {"ftnnruc", K::ftnnruc},
            {"ftnnchi", K::ftnnchi},
            {"aftnnar", K::aftnnar},
            {"aftnnalc", K::aftnnalc},
            {"aftnnauc", K::aftnnauc},
            {"aftnnrlc", K::aftnnrlc},
            {"aftnnruc", K::aftnnruc},
            {"aftnnchi", K::aftnnchi},
        };
        // Border styles are not told apart; each becomes K::brdrline, a line of some kind, as
        // opposed to K::brdrnone. emplace leaves a word that is already in the map as it is, so
        // neither this loop nor the next can change an entry of the main list.
        for (const char* w : {"brdrs", "brdrth", "brdrsh", "brdrdb", "brdrdot", "brdrdash", "brdrhair", "brdrtriple",
                              "brdrdashsm", "brdrdashd", "brdrdashdd", "brdrinset", "brdroutset", "brdrthtnsg",
                              "brdrtnthsg", "brdrengrave", "brdremboss", "brdrframe", "brdrwavy"})
            m.emplace(w, K::brdrline);
        // Destinations whose content is not part of the text shown.
        for (const char* w : {"info",        "header",       "headerl",      "headerr",       "headerf",
                              "footer",      "footerl",      "footerr",      "footerf",       "annotation",
                              "atnid",       "atnauthor",    "atndate",      "atnref",        "atntime",
                              "atrfstart",   "atrfend",      "xmlnstbl",     "themedata",     "colorschememapping",
                              "datastore",   "latentstyles", "listpicture",  "pgdsctbl",      "rsidtbl",
                              "generator",   "mmathPr",      "revtbl",       "filetbl",       "fldinst",
                              "pn",          "pnseclvl",     "bkmkstart",    "bkmkend",       "txe",
                              "xe",          "tc",           "tcn",          "private",       "objdata",
                              "objclass",    "objname",      "nonshppict",   "picprop",       "blipuid",
                              "do",          "userprops",    "docvar",       "aftnsep",       "aftnsepc",
                              "aftncn",      "ftnsep",       "ftnsepc",      "ftncn",         "nonesttables",
                              "fchars",      "lchars",       "pgptbl",       "wgrffmtfilter", "passwordhash",
                              "protusertbl", "formfield",    "datafield",    "template",      "comment",
                              "title",       "subject",      "author",       "operator",      "keywords",
                              "doccomm",     "xform",        "falt",         "panose",        "fname",
                              "ffname",      "listname",     "levelnumbers", "mhtmltag",      "htmltag",
                              "oldcprops",   "oldpprops",    "oldtprops",    "oldsprops",     "ebcstart",
                              "ebcend",      "factoidname",  "fontemb",      "fontfile",      "bookmark",
                              "background",  "pxe",          "hlinkbase",    "xmlopen",       "xmlclose",
                              "xmlattrname", "xmlattrvalue", "gridtbl",      "ql_dummy"})
            m.emplace(w, K::skip);
        m.erase("nonshppict");
        m.emplace("nonshppict", K::nonshppict);
        return m;
    }();
    return map;
}

// Every control word of a document is looked up: an open-addressing table
// keyed by the word's first eight bytes and its length (which tell nearly
// all words apart, so a lookup is a multiply and one comparison) does it in
// a fraction of the standard map's time.
class KeywordTable {
public:
    // A word whose slot is taken moves on to the next free one, wrapping from the last slot to the
    // first. K::None marks a free slot, so no word in the list may carry that value: its slot
    // would look empty and be overwritten.
    KeywordTable()
    {
        for (const auto& [word, k] : keywords()) {
            const std::uint64_t prefix = prefixOf(word);
            std::size_t i = slotOf(prefix, word.size());
            while (slots_[i].k != K::None)
                i = (i + 1) & kMask;
            slots_[i] = Slot{prefix, word, k};
        }
    }
    K find(std::string_view w) const
    {
        const std::uint64_t prefix = prefixOf(w);
        // Follows the same path as the constructor. Since nothing is ever removed, the first free
        // slot proves that the word is not in the table. The loop has no other end for an unknown
        // word, so the table must never become full.
        for (std::size_t i = slotOf(prefix, w.size());; i = (i + 1) & kMask) {
            const Slot& s = slots_[i];
            if (s.k == K::None)
                return K::None;
            // Up to eight bytes, an equal prefix and length already mean an equal word. Longer
            // words need their tails compared: "picscalex" and "picscaley" share the prefix
            // "picscale" and the length 9, so they start at the same slot and only the ninth byte
            // separates them.
            if (s.prefix == prefix && s.word.size() == w.size() &&
                (w.size() <= 8 || std::memcmp(s.word.data() + 8, w.data() + 8, w.size() - 8) == 0))
                return s.k;
        }
    }

private:
    // The power of two is what lets the mask below stand in for a remainder. Whoever adds many
    // words should keep plenty of slots free, since the searches for unknown words grow longer as
    // the table fills.
    static constexpr std::size_t kSize = 2048; // a power of two, over four times the words
    static constexpr std::size_t kMask = kSize - 1;
    // The prefix is kept beside the word so that most comparisons never have to follow the view to
    // the text.
    struct Slot {
        std::uint64_t prefix = 0;
        std::string_view word;
        K k = K::None;
    };
    // Byte i lands in bits 8i to 8i+7, whatever the machine's byte order: "ul" gives 0x6C75.
    // Shorter words leave the upper bytes zero. The unsigned cast matters, because a negative char
    // would be widened with ones and spoil the bytes above it.
    static std::uint64_t prefixOf(std::string_view w)
    {
        std::uint64_t v = 0;
        const std::size_t n = std::min<std::size_t>(w.size(), 8);
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint64_t(static_cast<unsigned char>(w[i])) << (8 * i);
        return v;
    }
    static std::size_t slotOf(std::uint64_t prefix, std::size_t length)
    {
        // The length goes in so that words with the same first eight bytes, such as "listoverride"
        // and "listoverridetable", usually start at different slots. The product wraps at 64 bits,
        // which is well defined for unsigned numbers. Its bits 40 to 50 become the slot, because
        // the higher bits of a product depend on more of the input than the lowest ones do.
        return std::size_t(((prefix ^ length) * 0x9E3779B97F4A7C15ull) >> 40) & kMask;
    }
    std::array<Slot, kSize> slots_{};
};

} // namespace

// The table is built on the first call, which C++ guards against threads arriving together; later
// calls only read it and need no lock. An unknown or empty word gives K::None.
K lookup(std::string_view w)
{
    static const KeywordTable table;
    return table.find(w);
}

// PNG and JPEG count here along with the rest, so a true answer says that the word names a format
// and not that the picture can be drawn.
bool isPictureFormat(K k)
{
    switch (k) {
    case K::pngblip:
    case K::jpegblip:
    case K::emfblip:
    case K::wmetafile:
    case K::macpict:
    case K::dibitmap:
    case K::wbitmap:
    case K::pmmetafile:
        return true;
    default:
        return false;
    }
}

// These words give the rest of their group a meaning other than ordinary text. K::skip stands here
// for all the ignored destinations at once, so a word added to that list in keywords() is covered
// without a change. StyleSheet::word hands a word back to its caller when this is true, so a
// destination inside the style sheet still takes effect.
bool isDestination(K k)
{
    switch (k) {
    case K::fonttbl:
    case K::colortbl:
    case K::stylesheet:
    case K::pict:
    case K::shppict:
    case K::nonshppict:
    case K::fldrslt:
    case K::nesttableprops:
    case K::skip:
    case K::upr:
    case K::ud:
    case K::shp:
    case K::shpinst:
    case K::shptxt:
    case K::shprslt:
    case K::sp:
    case K::sn:
    case K::sv:
    case K::listtable:
    case K::listoverridetable:
    case K::leveltext:
    case K::listtext:
    case K::footnote:
        return true;
    default:
        return false;
    }
}

// Keywords a style may carry and that we replay when the style is applied.
bool isStyleFormatting(K k)
{
    switch (k) {
    case K::b:
    case K::i:
    case K::ul:
    case K::uld:
    case K::uldash:
    case K::ulwave:
    case K::ulnone:
    case K::strike:
    case K::fs:
    case K::f:
    case K::cf:
    case K::highlight:
    case K::cb:
    case K::super_:
    case K::sub:
    case K::nosupersub:
    case K::caps:
    case K::scaps:
    case K::ql:
    case K::qc:
    case K::qr:
    case K::qj:
    case K::li:
    case K::ri:
    case K::fi:
    case K::sb:
    case K::sa:
    case K::sl:
    case K::slmult:
    case K::ls:
    case K::ilvl:
        return true;
    default:
        return false;
    }
}

namespace {

Underline underlineOf(K k, bool on)
{
    if (!on)
        return UlNone;
    switch (k) {
    case K::ul:
        return UlSingle;
    case K::uld:
        return UlDotted;
    case K::uldash:
        return UlDash;
    case K::ulwave:
        return UlWave;
    default: // K::ulnone
        return UlNone;
    }
}

// 1 superscript, -1 subscript, 0 on the line.
std::int8_t verticalPositionOf(K k, bool hasParam, int param, bool on)
{
    switch (k) {
    case K::super_:
        return on ? 1 : 0;
    case K::sub:
        return on ? -1 : 0;
    case K::up:
        return (hasParam && param == 0) ? 0 : 1;
    case K::dn:
        return (hasParam && param == 0) ? 0 : -1;
    default: // K::nosupersub
        return 0;
    }
}

} // namespace

// True means that the word was a character word and has been applied. False leaves the state
// untouched, so the caller can try the word as something else.
bool applyCharWord(CharState& c, K k, bool hasParam, int param)
{
    // The rule for words that switch: \b and \b1 turn bold on, \b0 turns it off. param counts only
    // when hasParam is set, so a bare word is never taken for a zero.
    const bool on = !hasParam || param != 0;
    switch (k) {
    case K::plain:
        // \plain drops everything at once, the font, the colours and hidden text included, so
        // words meant to survive it have to come after it.
        c = CharState{};
        return true;
    case K::f:
        c.font = param;
        return true;
    case K::fs:
        // Sizes are in half points, so a bare \fs means 24, which is 12 pt. The clamp keeps a zero
        // or negative size out of the state: \fs0 becomes 1.
        c.fs = hasParam ? clampInt(param, 1, 3276) : 24;
        return true;
    case K::b:
        c.bold = on;
        return true;
    case K::i:
        c.italic = on;
        return true;
    case K::ul:
    case K::uld:
    case K::uldash:
    case K::ulwave:
    case K::ulnone:
        c.ul = underlineOf(k, on);
        return true;
    case K::strike:
        c.strike = on;
        return true;
    case K::cf:
        c.fg = param;
        return true;
    case K::highlight:
        // \highlight and \cb write the same field, so the later one wins. They differ at zero:
        // \highlight0 switches the highlight off and stores -1, while \cb0 stores 0 as a colour
        // number.
        c.bg = param > 0 ? param : -1;
        return true;
    case K::cb:
        c.bg = param;
        return true;
    case K::super_:
    case K::sub:
    case K::nosupersub:
    case K::up:
    case K::dn:
        // All five words set one value, so \sub after \super replaces it and does not add to it.
        // \nosupersub ends either, and so do \super0 and \sub0.
        c.vpos = verticalPositionOf(k, hasParam, param, on);
        return true;
    case K::caps:
        c.caps = on;
        return true;
    case K::scaps:
        // Kept apart from caps: \caps0 does not end small capitals, and both flags can be on
        // together.
        c.scaps = on;
        return true;
    case K::v:
        c.hidden = on;
        return true;
    default:
        return false;
    }
}

// Each character fits one UTF-16 unit. 0 means that the word stands for no character, which is
// unambiguous because none of them gives U+0000. \tab and \line also return 0 here, so the caller
// has to handle them itself.
char16_t specialCharacter(K k)
{
    switch (k) {
    case K::emdash:
        return 0x2014;
    case K::endash:
        return 0x2013;
    case K::bullet:
        return 0x2022;
    case K::lquote:
        return 0x2018;
    case K::rquote:
        return 0x2019;
    case K::ldblquote:
        return 0x201C;
    case K::rdblquote:
        return 0x201D;
    case K::emspace:
        return 0x2003;
    case K::enspace:
        return 0x2002;
    case K::qmspace:
        return 0x2005;
    case K::zwj:
        return 0x200D;
    case K::zwnj:
        return 0x200C;
    case K::ltrmark:
        return 0x200E;
    case K::rtlmark:
        return 0x200F;
    default:
        return 0;
    }
}

} // namespace rtf
