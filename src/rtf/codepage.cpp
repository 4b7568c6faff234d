/*
 * Turns the bytes of RTF text into UTF-16, for Windows and Mac code pages as well as Symbol and
 * Wingdings fonts. A page is found by its number or by a font's charset, built on first request
 * and then shared by pointer for the rest of the run. Building fills a table of 256 characters, so
 * a single-byte page decodes by lookup alone. A multi-byte page goes through a Qt decoder instead,
 * and its table holds real characters only for the lower half. The cache of numbered pages is the
 * one state that changes, and a mutex guards it.
 */
#include "rtf/codepage.h"

#include <QStringDecoder>

#include <map>
#include <memory>
#include <mutex>

namespace rtf {

namespace {

// Gives a converter name and, through multiByte, whether a character may take several bytes. The
// flag is cleared first, so only the multi-byte cases need to set it. A null result means the
// number is unknown, and the constructor then falls back to 1252.
const char* icuNameFor(int cp, bool* multiByte)
{
    *multiByte = false;
    switch (cp) {
    case 874:
        return "windows-874";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 855:
        return "IBM855";
    case 866:
        return "IBM866";
    case 10000:
        return "macintosh";
    case 10006:
        return "x-mac-greek";
    case 10007:
        return "x-mac-cyrillic";
    case 10029:
        return "x-mac-ce";
    case 10081:
        return "x-mac-turkish";
    // Mac pages the converters lack, read as the page they were made from:
    // their letters sit at the same byte values.
    case 10004: // Mac Arabic
    case 28596:
        return "ISO-8859-6";
    case 10005: // Mac Hebrew
        return "windows-1255";
    case 10021: // Mac Thai
        return "windows-874";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 28591:
        return "ISO-8859-1";
    case 28592:
        return "ISO-8859-2";
    case 28595:
        return "ISO-8859-5";
    case 932:
    case 10001: // Mac Japanese
        *multiByte = true;
        return "Shift_JIS";
    case 936:
    case 10008: // Mac Chinese (simplified), GB 2312 inside
        *multiByte = true;
        return "GBK";
    case 949:
    case 10003: // Mac Korean, EUC-KR inside
        *multiByte = true;
        return "windows-949";
    case 950:
    case 10002: // Mac Chinese (traditional)
        *multiByte = true;
        return "Big5";
    case 65001:
        *multiByte = true;
        return "UTF-8";
    default:
        return nullptr;
    }
}

// Glyph positions of the Symbol font that task texts use (Greek, arrows,
// maths, the list bullet); the rest keep their Latin-1 meaning.
const char16_t kSymbolOverrides[][2] = {
    {0x22, 0x2200}, {0x24, 0x2203}, {0x27, 0x220B}, {0x2A, 0x2217}, {0x2D, 0x2212}, {0x40, 0x2245}, {0x41, 0x0391},
    {0x42, 0x0392}, {0x43, 0x03A7}, {0x44, 0x0394}, {0x45, 0x0395}, {0x46, 0x03A6}, {0x47, 0x0393}, {0x48, 0x0397},
    {0x49, 0x0399}, {0x4A, 0x03D1}, {0x4B, 0x039A}, {0x4C, 0x039B}, {0x4D, 0x039C}, {0x4E, 0x039D}, {0x4F, 0x039F},
    {0x50, 0x03A0}, {0x51, 0x0398}, {0x52, 0x03A1}, {0x53, 0x03A3}, {0x54, 0x03A4}, {0x55, 0x03A5}, {0x56, 0x03C2},
    {0x57, 0x03A9}, {0x58, 0x039E}, {0x59, 0x03A8}, {0x5A, 0x0396}, {0x5C, 0x2234}, {0x5E, 0x22A5}, {0x61, 0x03B1},
    {0x62, 0x03B2}, {0x63, 0x03C7}, {0x64, 0x03B4}, {0x65, 0x03B5}, {0x66, 0x03C6}, {0x67, 0x03B3}, {0x68, 0x03B7},
    {0x69, 0x03B9}, {0x6A, 0x03D5}, {0x6B, 0x03BA}, {0x6C, 0x03BB}, {0x6D, 0x03BC}, {0x6E, 0x03BD}, {0x6F, 0x03BF},
    {0x70, 0x03C0}, {0x71, 0x03B8}, {0x72, 0x03C1}, {0x73, 0x03C3}, {0x74, 0x03C4}, {0x75, 0x03C5}, {0x76, 0x03D6},
    {0x77, 0x03C9}, {0x78, 0x03BE}, {0x79, 0x03C8}, {0x7A, 0x03B6}, {0xA3, 0x2264}, {0xA5, 0x221E}, {0xA7, 0x2663},
    {0xA8, 0x2666}, {0xA9, 0x2665}, {0xAA, 0x2660}, {0xAB, 0x2194}, {0xAC, 0x2190}, {0xAD, 0x2191}, {0xAE, 0x2192},
    {0xAF, 0x2193}, {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB3, 0x2265}, {0xB4, 0x00D7}, {0xB5, 0x221D}, {0xB6, 0x2202},
    {0xB7, 0x2022}, {0xB8, 0x00F7}, {0xB9, 0x2260}, {0xBA, 0x2261}, {0xBB, 0x2248}, {0xBC, 0x2026}, {0xD6, 0x221A},
    {0xD7, 0x22C5}, {0xD8, 0x00AC}, {0xD9, 0x2227}, {0xDA, 0x2228}, {0xDE, 0x21D2}, {0xE5, 0x2211}, {0xF2, 0x222B},
    {0, 0}};

// Wingdings positions that list bullets and check boxes use.
const char16_t kWingdingsOverrides[][2] = {
    {0x6C, 0x25CF}, {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x71, 0x2751}, {0x75, 0x25C6}, {0x76, 0x2756},
    {0x9F, 0x2022}, {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xD8, 0x27A2}, {0xE0, 0x2192}, {0xE8, 0x2794},
    {0xF0, 0x21E8}, {0xFB, 0x2717}, {0xFC, 0x2713}, {0xFD, 0x2612}, {0xFE, 0x2611}, {0, 0}};

// Guards the page map in get(), which builds a page while holding it. The mutex is not recursive,
// so the numbered constructor must not call get() itself.
std::mutex g_mutex;

} // namespace

CodePage::CodePage(int number)
    : number_(number)
{
    const char* name = icuNameFor(number, &multiByte_);
    QStringDecoder probe;
    if (name)
        probe = QStringDecoder(name);
    // An unknown number and a name the installed Qt cannot convert both end here. The flag is
    // cleared because 1252 is single-byte, and decode() would otherwise skip the table. number_
    // keeps what was asked for: get(1234) reports 1234 but reads as 1252.
    if (!probe.isValid()) {
        multiByte_ = false;
        name = "windows-1252";
        probe = QStringDecoder(name);
    }
    icuName_ = name;
    if (probe.isValid() && !multiByte_) {
        // All 256 bytes in one call: a single-byte page gives one character each.
        char all[256];
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString s = probe(QByteArrayView(all, 256));
        // Matching characters to bytes by position works only when exactly 256 came back. With any
        // other count the slower loop below asks for each byte alone.
        if (s.size() == 256) {
            for (int b = 0; b < 256; ++b)
                map_[b] = s[b] == QChar::ReplacementCharacter ? char16_t(b) : s[b].unicode();
            return;
        }
    }
    // Reached by the multi-byte pages, and by a single-byte page whose decoding in one call did
    // not line up.
    for (int b = 0; b < 256; ++b) {
        map_[b] = char16_t(b); // Latin-1 where the code page has no single-byte meaning
        if (!probe.isValid())
            continue;
        // In a multi-byte page a high byte may be just the first half of a character, so it has no
        // meaning of its own here and keeps its Latin-1 value.
        if (multiByte_ && b >= 0x80)
            continue;
        const char c = char(b);
        // A fresh decoder for each byte, so that nothing left over from one byte can change the
        // next.
        QStringDecoder one(name);
        const QString s = one(QByteArrayView(&c, 1));
        if (s.size() == 1 && s[0] != QChar::ReplacementCharacter)
            map_[b] = s[0].unicode();
    }
}

// Fills the base characters first and then lays the overrides on top, so an override also beats a
// character taken from gaps. In the Symbol page byte 0x61 becomes U+03B1, while 0x95 has no
// override and takes U+2022 from 1252. multiByte_ stays false, so decode() uses this table and
// never needs a converter name.
CodePage::CodePage(int number, const char16_t* overrides, const CodePage* gaps)
    : number_(number)
{
    for (int b = 0; b < 256; ++b)
        map_[b] = gaps && b >= 0x80 && b < 0xA0 ? gaps->map_[b] : char16_t(b);
    const auto* pairs = reinterpret_cast<const char16_t(*)[2]>(overrides);
    // The list ends at the first pair whose byte is 0. Each list must therefore close with {0, 0},
    // and byte 0 cannot be overridden.
    for (int i = 0; pairs[i][0]; ++i)
        map_[pairs[i][0]] = pairs[i][1];
}

// Pages are keyed by the number asked for and never removed, so a returned pointer can be kept and
// compared, as FontTable does. The lock covers the building too: a second thread asking for the
// same page waits and gets the finished one.
const CodePage* CodePage::get(int number)
{
    static std::map<int, std::unique_ptr<CodePage>> pages;
    std::lock_guard lock(g_mutex);
    auto& slot = pages[number];
    if (!slot)
        slot.reset(new CodePage(number));
    return slot.get();
}

const CodePage* CodePage::symbol()
{
    // Where Symbol has no glyph (0x80..0x9F) a writer meant the byte's
    // Windows-1252 character: a bullet 0x95 in a Unicode font written as Symbol.
    static CodePage page(2, &kSymbolOverrides[0][0], get(1252));
    return &page;
}

const CodePage* CodePage::wingdings()
{
    // Without gaps the bytes 0x80..0x9F keep their own values, except 0x9F, which the overrides
    // make a bullet.
    static CodePage page(2, &kWingdingsOverrides[0][0], nullptr);
    return &page;
}

// Charset numbers are a separate numbering from code pages: 204 leads to page 1251, 238 to 1250.
// Charset 2 gives the Symbol table whatever the font is, so FontTable::finish picks Wingdings by
// name before it asks here.
const CodePage* CodePage::forCharset(int charset)
{
    switch (charset) {
    case 0:
        return get(1252);
    case 2:
        return symbol();
    // The Mac charsets (82, the old Mac Johab, has no converter and says nothing).
    case 77:
        return get(10000);
    case 78:
        return get(10001);
    case 79:
        return get(10003);
    case 80:
        return get(10008);
    case 81:
        return get(10002);
    case 83:
        return get(10005);
    case 84:
        return get(10004);
    case 85:
        return get(10006);
    case 86:
        return get(10081);
    case 87:
        return get(10021);
    case 88:
        return get(10029);
    case 89:
        return get(10007);
    case 128:
        return get(932);
    case 129:
        return get(949);
    case 134:
        return get(936);
    case 136:
        return get(950);
    case 161:
        return get(1253);
    case 162:
        return get(1254);
    case 163:
        return get(1258);
    case 177:
        return get(1255);
    case 178:
        return get(1256);
    case 186:
        return get(1257);
    case 204:
        return get(1251);
    case 222:
        return get(874);
    case 238:
        return get(1250);
    case 254:
        return get(437);
    case 255:
        return get(850);
    default:
        return nullptr;
    }
}

QString CodePage::decode(const QByteArray& bytes) const
{
    if (!multiByte_) {
        QString out(bytes.size(), Qt::Uninitialized);
        QChar* d = out.data();
        // One byte gives one character, so the uninitialised string is filled exactly. The cast
        // keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        for (char c : bytes)
            *d++ = QChar(map_[static_cast<unsigned char>(c)]);
        return out;
    }
    // The decoder starts anew with each call and carries nothing over. All bytes of a multi-byte
    // character must therefore arrive in the same call.
    QStringDecoder dec(icuName_.constData());
    return dec(bytes);
}

} // namespace rtf
