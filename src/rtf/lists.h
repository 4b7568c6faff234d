// List definitions (\listtable), their overrides (\listoverridetable) and
// the counters that number a document's list paragraphs. Internal to the
// RTF library.
#pragma once

#include "rtf/keywords.h"
#include "rtf/model.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rtf {

class FontTable;

// A level of a list definition (\listlevel).
struct ListLevel {
    int nfc = 0;
    int start = 1;
    int follow = 0; // after the number: 0 a tab, 1 a space, 2 nothing
    bool legal = false, noRestart = false;
    std::vector<int> text;        // \leveltext as written: bytes, or kUnicodeUnit + a \u character
    std::vector<StyleWord> chars; // the number's own character formatting
};

struct ListDef {
    int id = 0;
    std::vector<ListLevel> levels;
};

// \listoverride: what \lsN in a paragraph refers to.
struct ListOverride {
    int listId = 0;
    int ls = 0;
    std::vector<std::pair<int, int>> starts; // (level, start) of \listoverridestartat
    int lfoLevels = 0;
    bool used = false;
};

struct ListCounters {
    std::array<int, kMaxListLevels> value{};
    std::array<bool, kMaxListLevels> started{};
};

class ListTable {
public:
    // \listtable or \listoverridetable begins.
    void begin() { entry_ = Entry::None; }
    // A word inside either table.
    void word(K k, bool hasParam, int param);

    // \leveltext: true when a level is open to take it (its text starts afresh).
    bool beginLevelText();
    void levelText(std::string_view bytes);
    void levelCharacter(int unicode); // a \uN inside \leveltext

    // A paragraph of a list: the list counts it, and when the writer gave no
    // number as text, it gets the number the list definition makes.
    void number(Para& para, FontTable& fonts);

private:
    enum class Entry : std::uint8_t { None, List, Override };

    ListLevel* currentLevel();
    bool entryWord(K k, int param);
    void levelWord(K k, bool hasParam, int param);
    void count(ListOverride& o, const std::vector<ListLevel>& levels, std::size_t at);
    QString numberText(const std::vector<ListLevel>& levels, std::size_t at, const ListCounters& counters,
                       FontTable& fonts) const;
    static QString levelTemplate(const ListLevel& level, FontTable& fonts);

    Entry entry_ = Entry::None;
    bool levelOpen_ = false;       // words of \listtable go to the last \listlevel
    bool overrideStartAt_ = false; // the current \lfolevel restarts its level
    std::vector<ListDef> lists_;
    std::vector<ListOverride> overrides_;
    std::unordered_map<int, std::size_t> listById_, overrideByLs_;
    std::unordered_map<int, ListCounters> counters_; // by list id: lists go on across their overrides
};

} // namespace rtf
