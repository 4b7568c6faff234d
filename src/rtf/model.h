// What the parser makes of a document and the builder turns into a
// QTextDocument: paragraphs of formatted runs, tables of cells holding more
// of the same, the pictures they show, and the header tables the formats
// refer to. Internal to the RTF library.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QTextOption>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rtf {

class CodePage;

constexpr double kTwipsPerPixel = 15.0; // 1440 twips per inch at 96 dpi
// Tables nested deeper than this go into the innermost kept level: the
// layout of nested tables costs a multiple of their content per level.
constexpr int kMaxTableDepth = 6;
constexpr std::size_t kMaxListLevels = 9;

inline int clampInt(qint64 v, int lo, int hi) { return int(std::max<qint64>(lo, std::min<qint64>(hi, v))); }
inline double twipsToPx(int twips) { return twips / kTwipsPerPixel; }

enum Underline : std::uint8_t { UlNone, UlSingle, UlDotted, UlDash, UlWave };

struct CharState {
    int font = -1; // -1: the default font
    int fs = 24;   // half-points
    int fg = -1;   // colour table index, -1: automatic
    int bg = -1;
    bool bold = false, italic = false, strike = false, caps = false, scaps = false, hidden = false;
    std::uint8_t ul = UlNone;
    std::int8_t vpos = 0; // 1 superscript, -1 subscript
    bool operator==(const CharState&) const = default;
};

struct ParaState {
    Qt::Alignment align = Qt::AlignLeft;
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
    bool slmult = false;
    bool intbl = false;
    int itap = 0;
    bool pagebb = false;
    int ls = 0;   // list override the paragraph belongs to, 0: none
    int ilvl = 0; // its level in that list
    QTextOption::TabType nextTab = QTextOption::LeftTab;
    QList<QTextOption::Tab> tabs;

    int depth() const { return itap > 0 ? itap : (intbl ? 1 : 0); }
    bool operator==(const ParaState&) const = default;
};

// A run of text in one format, or a picture (image >= 0).
struct Frag {
    QString text;
    CharState cs;
    int image = -1; // index into Document::pictures
};

// A picture as the document shows it: the decoded image, or none (a box of
// its size stands in), at its size in pixels.
struct Picture {
    enum Shown : std::uint8_t { Image, Box, Broken }; // a box: a kind we cannot draw; broken: did not decode
    QImage image;
    double width = 0, height = 0;
    Shown shown = Box;
};

struct TableData;

struct Para {
    ParaState ps;
    CharState mark; // formatting of the paragraph mark: the height of an empty paragraph
    std::vector<Frag> frags;
    bool pageBreak = false;
    // The writer gave its number or bullet as text (\listtext, \pntext), in these frags.
    bool listText = false;
    std::size_t listTextFrom = 0, listTextTo = 0;
};

// A paragraph or a table.
struct Item {
    std::unique_ptr<Para> para;
    std::unique_ptr<TableData> table;
};

struct CellDef {
    int right = 0;
    bool hFirst = false, hMerge = false, vFirst = false, vMerge = false;
    int shade = -1;
    int valign = 0; // 0 top, 1 centre, 2 bottom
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

struct Font {
    QString name;
    int charset = -1;
    int cpg = 0;
    QFont::StyleHint hint = QFont::AnyStyle;
    const CodePage* page = nullptr; // resolved when the font table ends
    bool symbolic = false;
};

struct Document {
    std::vector<Item> body;
    std::vector<Picture> pictures;
    // Pictures still being decoded on threads of their own: their place in
    // pictures (which holds their size already) and the decoded picture.
    std::vector<std::pair<std::size_t, std::future<Picture>>> decoding;
    std::unordered_map<int, Font> fonts;
    int deff = -1;
    std::vector<QColor> colors;
    int deftab = 0; // twips, 0: not given

    // The font a run's \fN names (the default font for -1); nullptr if none.
    const Font* font(int index) const
    {
        const auto it = fonts.find(index < 0 ? deff : index);
        return it == fonts.end() ? nullptr : &it->second;
    }
    // Waits for the pictures being decoded and puts them in their places.
    void finishDecoding()
    {
        for (auto& [index, result] : decoding)
            pictures[index] = result.get();
        decoding.clear();
    }
    // A colour table entry; invalid for "auto" and for indexes out of the table.
    QColor color(int index) const
    {
        if (index < 0 || std::size_t(index) >= colors.size())
            return QColor();
        return colors[std::size_t(index)];
    }
};

} // namespace rtf
