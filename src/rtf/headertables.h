// The tables of a document's header as the parser reads them: fonts (with
// the code page their text is in), colours and styles. Fonts and colours
// land in the Document the builder formats from; styles are replayed by the
// parser where a paragraph or run names them. Internal to the RTF library.
#pragma once

#include "rtf/codepage.h"
#include "rtf/keywords.h"
#include "rtf/model.h"

#include <climits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rtf {

class FontTable {
public:
    explicit FontTable(Document& doc)
        : doc_(doc)
    { }

    // The document's code page (\ansi, \ansicpgN, ...): text under a font
    // that names none of its own is in it.
    const CodePage* documentPage() const { return ansi_; }
    void setDocumentPage(const CodePage* page) { ansi_ = page; }
    void setDefaultFont(int font); // \deffN

    // A word inside \fonttbl.
    void word(K k, int param);
    // Text inside \fonttbl: font names, each ended by ';'.
    void text(std::string_view bytes);
    // A \uN character of a font name.
    void character(QChar ch)
    {
        if (name_.size() < 256)
            name_.append(ch);
    }
    // The end of \fonttbl: the last name, and every font's code page.
    void finish();

    // The code page of text under font. The last answer is kept: text comes
    // in long stretches under one font.
    const CodePage* pageFor(int font)
    {
        if (font == pageFont_ && pageAnsi_ == ansi_)
            return page_;
        return resolvePage(font);
    }
    // A symbol font: its characters are glyph positions.
    bool symbolic(int font) const;

private:
    const CodePage* resolvePage(int font);
    void setName();

    Document& doc_;
    const CodePage* ansi_ = CodePage::get(1252);
    int current_ = -1; // the entry being read
    QString name_;
    int pageFont_ = INT_MIN;
    const CodePage* pageAnsi_ = nullptr;
    const CodePage* page_ = nullptr;
};

class ColorTable {
public:
    explicit ColorTable(std::vector<QColor>& colors)
        : colors_(colors)
    { }

    void begin();                      // \colortbl: a new table
    void word(K k, int param);         // \redN, \greenN, \blueN
    void text(std::string_view bytes); // ';' ends an entry
    void finish();                     // the last entry, written without its ';'

private:
    std::vector<QColor>& colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool set_ = false;
};

class StyleSheet {
public:
    void begin() { key_ = 0; } // \stylesheet
    void entry() { key_ = 0; } // a group opens in it: an entry without \s is style 0
    // A word inside \stylesheet; false for the words that still act as
    // anywhere else (destinations and \uc).
    bool word(K k, bool hasParam, int param);
    // The formatting of paragraph style \sN or character style \csN; nullptr
    // when the sheet has no such style.
    const std::vector<StyleWord>* find(K k, int param) const;

private:
    static int key(K k, int param) { return k == K::s ? param : (1 << 24) + param; }

    std::unordered_map<int, std::vector<StyleWord>> styles_; // key: kind * 2^24 + number
    int key_ = 0;
};

} // namespace rtf
