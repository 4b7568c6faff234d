/*
 * Collects fonts, colours and styles from the control words and text that are fed in while the
 * header is read. Font and colour entries close at a ';', and finish() takes in a last entry that
 * lacks one. FontTable::finish also settles the code page of each font, so pageFor gives its full
 * answer only after that. Styles are not interpreted: their formatting words are stored in order
 * under a key, for find() to hand back.
 */
#include "rtf/headertables.h"

namespace rtf {

// ---------------------------------------------------------------- fonts

void FontTable::setDefaultFont(int font)
{
    doc_.deff = font;
    pageFont_ = INT_MIN;
}

void FontTable::word(K k, int param)
{
    std::unordered_map<int, Font>& fonts = doc_.fonts;
    // \fN opens an entry and replaces an earlier one of the same number completely. Words that
    // come before the first \fN find no entry below and are ignored.
    if (k == K::f) {
        current_ = param;
        name_.clear();
        fonts[current_] = Font{};
        return;
    }
    const auto it = fonts.find(current_);
    if (it == fonts.end())
        return;
    Font& font = it->second;
    switch (k) {
    case K::fcharset:
        font.charset = param;
        return;
    case K::cpg:
        font.cpg = param;
        return;
    case K::froman:
        font.hint = QFont::Serif;
        return;
    case K::fswiss:
        font.hint = QFont::SansSerif;
        return;
    case K::fmodern:
        font.hint = QFont::Monospace;
        return;
    case K::fscript:
        font.hint = QFont::Cursive;
        return;
    case K::fdecor:
        font.hint = QFont::Decorative;
        return;
    default:
        return;
    }
}

void FontTable::text(std::string_view bytes)
{
    for (char ch : bytes) {
        if (ch == ';') {
            setName();
        } else if (name_.size() < 256) {
            // A name's bytes are in its font's charset (Cyrillic names under \fcharset204).
            const auto it = doc_.fonts.find(current_);
            // Charset 2 is left out because a symbol font's name is written in ordinary letters.
            // Through the Symbol table the S of "Symbol" would turn into a capital sigma. A
            // charset that names no page leaves the name in the document's page.
            const CodePage* page = it != doc_.fonts.end() && it->second.charset >= 0 && it->second.charset != 2
                                       ? CodePage::forCharset(it->second.charset)
                                       : nullptr;
            name_.append((page ? page : ansi_)->byte(static_cast<unsigned char>(ch)));
        }
    }
}

void FontTable::setName()
{
    // The first name that is not blank stays; later text in the same entry cannot replace it. The
    // buffer is emptied in either case, so the next font starts clean.
    auto it = doc_.fonts.find(current_);
    if (it != doc_.fonts.end() && it->second.name.isEmpty())
        it->second.name = name_.trimmed();
    name_.clear();
}

void FontTable::finish()
{
    setName(); // the last name without its ';'
    pageFont_ = INT_MIN;
    for (auto& [index, font] : doc_.fonts) {
        // A font's own code page beats its charset, which beats the document's.
        const QString lower = font.name.toLower();
        if (lower.startsWith(QLatin1String("wingdings")) || lower.startsWith(QLatin1String("webdings"))) {
            font.page = CodePage::wingdings();
            font.symbolic = true;
        } else if (lower == QLatin1String("symbol") || lower == QLatin1String("opensymbol")) {
            // Glyph positions whatever charset the writer named (some write 0).
            font.page = CodePage::symbol();
            font.symbolic = true;
        } else if (font.cpg > 0) {
            font.page = CodePage::get(font.cpg);
        } else if (font.charset >= 0) {
            font.page = CodePage::forCharset(font.charset);
            font.symbolic = font.charset == 2;
        }
        // The name's ending decides only when no charset was given: "Arial CYR" gets 1251. With
        // \fcharset1 the page stays null, and resolvePage uses the document's.
        if (!font.page && font.charset < 0) {
            if (lower.endsWith(QLatin1String(" cyr")))
                font.page = CodePage::get(1251);
            else if (lower.endsWith(QLatin1String(" ce")))
                font.page = CodePage::get(1250);
        }
    }
}

// The slow half of pageFor. It notes the document page the answer was made under, so a later
// setDocumentPage makes the kept answer stale without having to clear it.
const CodePage* FontTable::resolvePage(int font)
{
    const Font* f = doc_.font(font);
    page_ = (!f || !f->page) ? ansi_ : f->page;
    pageFont_ = font;
    pageAnsi_ = ansi_;
    return page_;
}

bool FontTable::symbolic(int font) const
{
    const Font* f = doc_.font(font);
    return f && f->symbolic;
}

// ---------------------------------------------------------------- colours

void ColorTable::begin()
{
    colors_.clear();
    set_ = false;
}

void ColorTable::word(K k, int param)
{
    // One component is enough to make the entry a real colour; the others count as 0. \red300
    // alone gives 255, 0, 0.
    switch (k) {
    case K::red:
        red_ = clampInt(param, 0, 255);
        set_ = true;
        return;
    case K::green:
        green_ = clampInt(param, 0, 255);
        set_ = true;
        return;
    case K::blue:
        blue_ = clampInt(param, 0, 255);
        set_ = true;
        return;
    default:
        return;
    }
}

void ColorTable::text(std::string_view bytes)
{
    for (char ch : bytes) {
        if (ch != ';')
            continue;
        // An entry without components is stored as an invalid QColor, since dropping it would
        // shift the numbers of the colours after it. In ";\red255;" entry 0 is invalid and entry 1
        // is red. Entries past 4096 are dropped, which leaves the earlier numbers as they were.
        if (colors_.size() < 4096)
            colors_.push_back(set_ ? QColor(red_, green_, blue_) : QColor());
        red_ = green_ = blue_ = 0;
        set_ = false;
    }
}

void ColorTable::finish()
{
    if (!set_)
        return;
    colors_.push_back(QColor(red_, green_, blue_));
    set_ = false;
}

// ---------------------------------------------------------------- styles

bool StyleSheet::word(K k, bool hasParam, int param)
{
    switch (k) {
    case K::s:
    case K::cs:
        key_ = key(k, param);
        // Clearing lets a repeated definition replace the first. It also creates the style, so
        // find() gives an empty list, not null, for one without formatting.
        styles_[key_].clear();
        return true;
    case K::ds:
    case K::ts:
        // Section and table styles are not kept: with a negative key their formatting is dropped
        // until the next entry or \s.
        key_ = -1;
        return true;
    default:
        if (isStyleFormatting(k) && key_ >= 0)
            styles_[key_].push_back({k, hasParam, param});
        return !isDestination(k) && k != K::uc;
    }
}

// \s5 is looked up under 5 and \cs5 under 16777221, so the two kinds cannot meet. The pointer
// leads into the sheet's own list, which changes if the same style is read again.
const std::vector<StyleWord>* StyleSheet::find(K k, int param) const
{
    const auto it = styles_.find(key(k, param));
    return it == styles_.end() ? nullptr : &it->second;
}

} // namespace rtf
