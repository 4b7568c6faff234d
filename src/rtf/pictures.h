// A \pict group as the parser reads it: the picture's kind, its sizes and
// its data (hex digits or \bin bytes), decoded into the Picture the
// document shows when the group ends. Internal to the RTF library.
#pragma once

#include "rtf/keywords.h"
#include "rtf/model.h"
#include "rtf/rtfreader.h"

#include <QByteArray>

#include <string_view>

namespace rtf {

class PictureReader {
public:
    void start() { *this = PictureReader{}; }
    void word(K k, int param);
    void hexText(std::string_view bytes); // hex digits, two to a byte, anything between them ignored
    // Hex digits as hexText takes them, up to the first '\\', '{' or '}':
    // how many bytes that was.
    std::size_t hexRun(std::string_view bytes);
    void binary(std::string_view bytes);  // the raw bytes of \binN

    // The picture read so far at the size it shows: PNG and JPEG decoded (a
    // decompression bomb refused before anything is allocated), any other
    // kind or one that does not decode without an image, to be shown as a
    // box; counted in report. The reader starts afresh.
    Picture finish(ReadReport& report);

private:
    bool metafile() const;

    K kind_ = K::None;
    int picw_ = 0, pich_ = 0, goalw_ = 0, goalh_ = 0, scalex_ = 100, scaley_ = 100;
    QByteArray data_;
    int nibble_ = -1;
};

} // namespace rtf
