// Reads RTF bytes into the document model: groups and destinations, the
// character and paragraph state they scope, text in its code page, and the
// header tables, lists, pictures and tables met on the way. Cost linear in
// the input whatever it holds. Internal to the RTF library.
#pragma once

#include "rtf/headertables.h"
#include "rtf/keywords.h"
#include "rtf/listnumber.h"
#include "rtf/lists.h"
#include "rtf/model.h"
#include "rtf/pictures.h"
#include "rtf/rtfreader.h"
#include "rtf/rtftokenizer.h"
#include "rtf/structure.h"

#include <QByteArray>

#include <string_view>
#include <vector>

namespace rtf {

class Parser {
public:
    // Fills doc from in (which starts with "{\rtf"), noting what it meets in report.
    Parser(Document& doc, ReadReport& report);

    void run(std::string_view in);

private:
    // Shape: the properties of a drawing shape (\shpinst), whose text is not
    // shown but whose picture (and text box) are.
    // ListTable: \listtable and \listoverridetable; LevelText: a level's \leveltext.
    // Footnote: a footnote or endnote, not shown; only whether it is an endnote counts.
    enum class Dest : std::uint8_t {
        Normal,
        Skip,
        FontTable,
        ColorTable,
        StyleSheet,
        Pict,
        Upr,
        Shape,
        ListTable,
        LevelText,
        Footnote
    };

    struct Group {
        CharState cs;
        ParaState ps;
        Dest dest = Dest::Normal;
        int uc = 1;
        bool nestProps = false;        // inside \nesttableprops: row definitions of a nested table
        Dest uprParent = Dest::Normal; // where the \ud of an \upr group goes (font table or text)
        bool listText = false;         // the group of a paragraph's \listtext
    };

    // Footnote and endnote marks (\chftn) as word processors number them:
    // in document order, each sequence from its start, in its style.
    struct NoteNumbers {
        int footnotes = 0, endnotes = 0;
        int footnoteStart = 1, endnoteStart = 1;
        int footnoteStyle = NfcDecimal, endnoteStyle = NfcLowerRoman; // or kChicagoMarks
        int anchorFrag = -1;   // the last mark, its own frag in the paragraph being read
        int footnoteMark = -1; // the mark of the footnote being read
    };

    // ---- tokens and groups
    void onControlToken(const Token& t);
    void onTextToken(Tokenizer& tok, Token& t);
    void onByteToken(Tokenizer& tok, const Token& t);
    void onSymbol(const Token& t);
    void onWord(const Token& t);
    bool skipPastLimit(K k);
    void onShapeWord(K k);
    void onUnicode(const Token& t);
    bool plainText();
    void textRun(Tokenizer& tok, std::string_view bytes, int escaped);
    void pictureRun(Tokenizer& tok, std::string_view bytes);
    void onText(std::string_view bytes);
    void onByte(unsigned char b);
    void openGroup();
    void closeGroup();
    void finish();

    Group& g() { return stack_.back(); }
    CharState& cs() { return stack_.back().cs; }
    ParaState& ps() { return stack_.back().ps; }

    // ---- keywords, by destination and concern
    void onKeyword(K k, bool hasParam, int param);
    bool destinationWord(K k, Dest d);
    void listDestination(K k, Dest d);
    void shapeDestination(K k, Dest d);
    bool documentWord(K k, bool hasParam, int param);
    void textWord(K k, bool hasParam, int param);
    void applyStyle(K k, int param);
    bool paragraphWord(K k, bool hasParam, int param);
    bool cellWord(K k);

    // ---- text
    void appendChar(QChar c);
    void appendBytes(std::string_view bytes);
    void flushBytes();
    Frag& textFrag();
    void finishPara(int depth);
    void endCell(int depth);
    void endRow(int depth);
    void finishPicture();
    void noteMark();
    void endnoteMark();

    Document& doc_;
    ReadReport& report_;

    std::vector<Group> stack_;
    int excessDepth_ = 0;
    int excessSkip_ = 0; // past the nesting limit: the depth of the ignored group being read, 0 none
    bool star_ = false;
    int skipFallback_ = 0;
    bool done_ = false;

    FontTable fonts_;
    ColorTable colors_;
    StyleSheet styles_;
    bool replaying_ = false;
    ListTable lists_;
    PictureReader picture_;
    bool shapeShown_ = false; // the current \shp gave a picture or a text box
    Structure structure_;

    // text being collected
    Para cur_;
    bool curHasContent_ = false;
    bool pendingPageBreak_ = false;
    bool csDirty_ = true;
    bool newFrag_ = false; // the next text starts a frag of its own
    NoteNumbers notes_;
    QByteArray mbBytes_;
    const CodePage* mbPage_ = nullptr;
};

} // namespace rtf
