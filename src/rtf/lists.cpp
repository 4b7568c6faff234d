/*
 * Collects list definitions and their overrides from control words, then writes numbers into
 * paragraphs from them. word() routes each word by entry_, levelOpen_ and overrideStartAt_, so
 * words must arrive in the order they stand in the tables. The two maps hold indexes into lists_
 * and overrides_, which stay valid while the vectors grow. number() goes from a paragraph's ls to
 * an override and on to a definition, advances the counters, and inserts the resulting text as a
 * run. The counters carry over between calls, so each paragraph must be passed once, in document
 * order, after the tables are read.
 */
#include "rtf/lists.h"

#include "rtf/headertables.h"
#include "rtf/listnumber.h"

#include <algorithm>

namespace rtf {

namespace {

constexpr int kUnicodeUnit = 0x10000;
constexpr std::size_t kMaxLists = 1000;
constexpr std::size_t kMaxLevelText = 64;

} // namespace

// The pointer goes into a vector that grows with the next level, so it is fetched anew for each
// word and not kept.
ListLevel* ListTable::currentLevel()
{
    if (entry_ != Entry::List || !levelOpen_ || lists_.empty() || lists_.back().levels.empty())
        return nullptr;
    return &lists_.back().levels.back();
}

void ListTable::word(K k, bool hasParam, int param)
{
    if (entryWord(k, param))
        return;
    if (entry_ == Entry::Override && k == K::levelstartat && overrideStartAt_) {
        ListOverride& o = overrides_.back();
        // lfoLevels counts from 1 and levels from 0: \levelstartat5 in the second \lfolevel stores
        // (1, 5). The range check keeps the level a valid index into the counter arrays.
        if (o.lfoLevels > 0 && o.lfoLevels <= int(kMaxListLevels))
            o.starts.emplace_back(o.lfoLevels - 1, clampInt(param, 0, 1'000'000));
        return;
    }
    levelWord(k, hasParam, param);
}

// Words that open an entry or a level, or say which list an entry is.
bool ListTable::entryWord(K k, int param)
{
    switch (k) {
    case K::list:
        // Past the limit the entry becomes None, so the words of a surplus list are dropped and
        // don't alter the last one kept.
        entry_ = lists_.size() < kMaxLists ? Entry::List : Entry::None;
        if (entry_ == Entry::List)
            lists_.emplace_back();
        levelOpen_ = false;
        return true;
    case K::listoverride:
        entry_ = overrides_.size() < kMaxLists ? Entry::Override : Entry::None;
        if (entry_ == Entry::Override)
            overrides_.emplace_back();
        overrideStartAt_ = false;
        return true;
    case K::listlevel:
        // A tenth \listlevel closes the level, otherwise its words would overwrite the ninth.
        levelOpen_ = entry_ == Entry::List && lists_.back().levels.size() < kMaxListLevels;
        if (levelOpen_)
            lists_.back().levels.emplace_back();
        return true;
    case K::listid:
        if (entry_ == Entry::List) {
            lists_.back().id = param;
            listById_.emplace(param, lists_.size() - 1); // the first definition of an id counts
        } else if (entry_ == Entry::Override) {
            overrides_.back().listId = param;
        }
        return true;
    case K::ls:
        if (entry_ == Entry::Override) {
            overrides_.back().ls = param;
            overrideByLs_.emplace(param, overrides_.size() - 1);
        }
        return true;
    case K::lfolevel:
        if (entry_ == Entry::Override)
            ++overrides_.back().lfoLevels;
        // Each \lfolevel needs its own \listoverridestartat before a \levelstartat counts.
        overrideStartAt_ = false;
        return true;
    case K::listoverridestartat:
        overrideStartAt_ = entry_ == Entry::Override;
        return true;
    default:
        return false;
    }
}

void ListTable::levelWord(K k, bool hasParam, int param)
{
    ListLevel* level = currentLevel();
    if (!level)
        return;
    const bool on = !hasParam || param != 0;
    switch (k) {
    case K::levelnfc:
        level->nfc = clampInt(param, 0, 255);
        return;
    case K::levelstartat:
        level->start = clampInt(param, 0, 1'000'000);
        return;
    case K::levelfollow:
        level->follow = clampInt(param, 0, 2);
        return;
    case K::levellegal:
        level->legal = on;
        return;
    case K::levelnorestart:
        level->noRestart = on;
        return;
    default: {
        // The probe is thrown away; applyCharWord only tells here whether k is a character
        // formatting word worth keeping for number() to replay.
        CharState probe;
        if (k != K::v && level->chars.size() < 32 && applyCharWord(probe, k, hasParam, param))
            level->chars.push_back({k, hasParam, param});
        return;
    }
    }
}

bool ListTable::beginLevelText()
{
    ListLevel* level = currentLevel();
    if (!level)
        return false;
    level->text.clear();
    return true;
}

void ListTable::levelText(std::string_view bytes)
{
    if (ListLevel* level = currentLevel())
        for (char ch : bytes)
            if (level->text.size() < kMaxLevelText)
                level->text.push_back(static_cast<unsigned char>(ch));
}

void ListTable::levelCharacter(int unicode)
{
    if (ListLevel* level = currentLevel(); level && level->text.size() < kMaxLevelText)
        level->text.push_back(kUnicodeUnit + unicode);
}

// The level's text with its number places as the characters 0..8 (the
// level whose number goes there), in the code page of the number's font.
QString ListTable::levelTemplate(const ListLevel& level, FontTable& fonts)
{
    if (level.text.empty())
        return QString();
    int font = -1;
    for (const StyleWord& w : level.chars)
        if (w.k == K::f)
            font = w.param;
    const CodePage* page = fonts.pageFor(font);
    const bool symbolic = fonts.symbolic(font);
    // The first unit is the text's length, not part of it. For the units 2, 0, '.', ';' the
    // terminator brings end to 3, the length allows 1 + 2 = 3, and the result is place 0 followed
    // by a full stop.
    const int first = level.text.front();
    const std::size_t length = std::size_t(first >= kUnicodeUnit ? first - kUnicodeUnit : first);
    std::size_t end = level.text.size();
    if (end > 1 && level.text.back() == ';')
        --end; // the text's terminator, when the length overstates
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
            // Symbol fonts' characters may be given as 0xF000 plus the byte: 0xF0B7 is looked up
            // as byte 0xB7.
            if (symbolic && v >= 0xF020 && v <= 0xF0FF)
                ch = page->byte(uchar(v - 0xF000)).unicode();
        }
        if (ch >= 0x20 && ch != 0xFFFC && ch != 0x2029)
            out += QChar(ch);
    }
    return out;
}

// Counts a paragraph at level at of the list o refers to.
void ListTable::count(ListOverride& o, const std::vector<ListLevel>& levels, std::size_t at)
{
    ListCounters& counters = counters_[o.listId];
    if (!o.used) {
        // An override that restarts its list does so where it is first used.
        o.used = true;
        for (const auto& [level, start] : o.starts) {
            // One less than the start, because the increment below runs for the first paragraph
            // too: a start of 5 is stored as 4 and shown as 5.
            counters.value[std::size_t(level)] = start - 1;
            counters.started[std::size_t(level)] = true;
        }
    }
    if (!counters.started[at]) {
        counters.value[at] = levels[at].start - 1;
        counters.started[at] = true;
    }
    if (counters.value[at] < 1'000'000'000)
        ++counters.value[at];
    // Deeper levels start over after this one: 1, 1.1, 1.2, 2, 2.1. With noRestart the last would
    // be 2.3.
    for (std::size_t k = at + 1; k < kMaxListLevels; ++k)
        if (k >= levels.size() || !levels[k].noRestart)
            counters.started[k] = false;
}

// The number of a paragraph at level at, as its level text writes it, with
// what follows it; empty when the level shows neither number nor bullet.
QString ListTable::numberText(const std::vector<ListLevel>& levels, std::size_t at, const ListCounters& counters,
                              FontTable& fonts) const
{
    const ListLevel& level = levels[at];
    QString number;
    for (QChar ch : levelTemplate(level, fonts)) {
        const std::size_t place = ch.unicode();
        if (place >= kMaxListLevels) {
            number += ch;
            continue;
        }
        const int start = place < levels.size() ? levels[place].start : 1;
        // A place deeper than the paragraph's level, or one not counted yet, shows its start
        // value.
        const int value = place <= at && counters.started[place] ? counters.value[place] : start;
        // legal turns the outer levels' numbers decimal and leaves the level's own style: II.3
        // becomes 2.3.
        const int nfc = place < levels.size() && !(level.legal && place < at) ? levels[place].nfc : NfcDecimal;
        number += formatListNumber(value, nfc);
    }
    if (number.isEmpty())
        return number;
    if (level.follow == 0)
        number += QChar('\t');
    else if (level.follow == 1)
        number += QChar(' ');
    return number;
}

void ListTable::number(Para& para, FontTable& fonts)
{
    const auto ov = overrideByLs_.find(para.ps.ls);
    if (ov == overrideByLs_.end())
        return;
    ListOverride& o = overrides_[ov->second];
    const auto def = listById_.find(o.listId);
    if (def == listById_.end())
        return;
    const std::vector<ListLevel>& levels = lists_[def->second].levels;
    if (levels.empty())
        return;
    // A level beyond those defined uses the last one; a negative ilvl turns into a huge unsigned
    // value and ends there too.
    const std::size_t at = std::min<std::size_t>(std::size_t(para.ps.ilvl), levels.size() - 1);

    // Counting comes first, so the text includes this paragraph, and a level that shows nothing
    // still advances.
    count(o, levels, at);
    const QString number = numberText(levels, at, counters_[o.listId], fonts);
    if (number.isEmpty())
        return; // no number and no bullet: nothing to set apart either (what the writer gave stays)

    // The list's own number replaces the one the writer gave as text, as
    // word processors read it: that text is for readers without lists, and
    // often in a symbol font's bytes or counted otherwise.
    std::size_t at0 = 0;
    if (para.listText) {
        const std::size_t from = std::min(para.listTextFrom, para.frags.size());
        const std::size_t to = std::clamp(para.listTextTo, from, para.frags.size());
        para.frags.erase(para.frags.begin() + std::ptrdiff_t(from), para.frags.begin() + std::ptrdiff_t(to));
        at0 = from;
    }
    // The number looks like the first text run after it, or like the paragraph mark when there is
    // none; the level's own words then override that.
    CharState numberCs = para.mark;
    for (std::size_t i = at0; i < para.frags.size(); ++i)
        if (para.frags[i].image < 0) {
            numberCs = para.frags[i].cs;
            break;
        }
    for (const StyleWord& w : levels[at].chars)
        applyCharWord(numberCs, w.k, w.hasParam, w.param);
    // A hidden first run would otherwise hide the number as well.
    numberCs.hidden = false;
    para.frags.insert(para.frags.begin() + std::ptrdiff_t(at0), Frag{number, numberCs, -1});
}

} // namespace rtf
