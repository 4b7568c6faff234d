// The control words the reader acts on: their names, what kind of word each
// is, and what the character formatting words do. Internal to the RTF library.
#pragma once

#include "rtf/model.h"

#include <cstdint>
#include <string_view>

namespace rtf {

enum class K : std::uint16_t {
    None,
    // document
    rtf,
    ansi,
    mac,
    pc,
    pca,
    ansicpg,
    deff,
    deftab,
    uc,
    u,
    upr,
    ud,
    shp,
    shpinst,
    shptxt,
    shprslt,
    sp,
    sn,
    sv,
    // destinations
    fonttbl,
    colortbl,
    stylesheet,
    pict,
    shppict,
    nonshppict,
    fldrslt,
    nesttableprops,
    skip,
    // fonts, colours, styles
    f,
    fcharset,
    cpg,
    fnil,
    froman,
    fswiss,
    fmodern,
    fscript,
    fdecor,
    ftech,
    red,
    green,
    blue,
    s,
    cs,
    ds,
    ts,
    // characters
    plain,
    b,
    i,
    ul,
    uld,
    uldash,
    ulwave,
    ulnone,
    strike,
    fs,
    cf,
    highlight,
    cb,
    super_,
    sub,
    nosupersub,
    up,
    dn,
    caps,
    scaps,
    v,
    // paragraphs
    pard,
    par,
    line,
    tab,
    ql,
    qc,
    qr,
    qj,
    li,
    ri,
    fi,
    sb,
    sa,
    sl,
    slmult,
    tx,
    tqr,
    tqc,
    tqdec,
    page,
    pagebb,
    intbl,
    itap,
    sect,
    column,
    // special characters
    emdash,
    endash,
    bullet,
    lquote,
    rquote,
    ldblquote,
    rdblquote,
    emspace,
    enspace,
    qmspace,
    zwj,
    zwnj,
    ltrmark,
    rtlmark,
    // tables
    trowd,
    trleft,
    trgaph,
    trqc,
    trqr,
    trql,
    cellx,
    cell,
    row,
    nestcell,
    nestrow,
    clmgf,
    clmrg,
    clvmgf,
    clvmrg,
    clcbpat,
    clvertalt,
    clvertalc,
    clvertalb,
    brdrline,
    brdrnone,
    // pictures
    pngblip,
    jpegblip,
    emfblip,
    wmetafile,
    macpict,
    dibitmap,
    wbitmap,
    pmmetafile,
    picw,
    pich,
    picwgoal,
    pichgoal,
    picscalex,
    picscaley,
    // lists
    listtable,
    listoverridetable,
    list,
    listlevel,
    listid,
    listoverride,
    lfolevel,
    listoverridestartat,
    levelnfc,
    levelstartat,
    levelfollow,
    levellegal,
    levelnorestart,
    leveltext,
    ls,
    ilvl,
    listtext,
    // footnotes and endnotes
    footnote,
    ftnalt,
    chftn,
    ftnstart,
    aftnstart,
    ftnnar,
    ftnnalc,
    ftnnauc,
    ftnnrlc,
    ftnnruc,
    ftnnchi,
    aftnnar,
    aftnnalc,
    aftnnauc,
    aftnnrlc,
    aftnnruc,
    aftnnchi,
};

// The keyword a control word's name stands for; K::None for words we ignore.
K lookup(std::string_view word);

// Words that start a destination of their own (a group whose content is not,
// or not only, the text around it).
bool isDestination(K k);

// Words that name a picture's format (the last one in a \pict counts).
bool isPictureFormat(K k);

// Keywords a style may carry and that we replay when the style is applied.
bool isStyleFormatting(K k);

// A control word kept to be replayed: a style's formatting, a list number's.
struct StyleWord {
    K k;
    bool hasParam;
    int param;
};

// Character formatting words: true when k is one, with c changed by it.
bool applyCharWord(CharState& c, K k, bool hasParam, int param);

// The character a special-character word (\emdash, \lquote, ...) stands
// for; 0 for any other word.
char16_t specialCharacter(K k);

} // namespace rtf
