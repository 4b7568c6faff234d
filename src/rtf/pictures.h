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
    void binary(std::string_view bytes); // the raw bytes of \binN

    // The picture read so far, still encoded; the reader starts afresh.
    struct Encoded {
        K kind = K::None;
        int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
        QByteArray data;
        // A bitmap whose decoding costs enough to be worth a thread of its own.
        bool large() const { return (kind == K::pngblip || kind == K::jpegblip) && data.size() >= 32 * 1024; }
    };
    Encoded take();

    // The size a picture shows at when its decoding does not decide it (the
    // writer gave it); an empty picture otherwise.
    static Picture sized(const Encoded& pic);
    // A picture at the size it shows: PNG and JPEG decoded (a decompression
    // bomb refused before anything is allocated), any other kind or one that
    // does not decode without an image, to be shown as a box. Safe on any
    // thread.
    static Picture decode(const Encoded& pic);
    static void count(const Picture& pic, ReadReport& report);

private:
    Encoded pic_;
    int nibble_ = -1;
};

} // namespace rtf
