/*
 * Gathers a picture's kind, sizes and encoded bytes over many small calls, then turns them into a
 * Picture of bounded size. The reading calls all add to pic_, and take hands it over and resets
 * the reader. The static functions work only on what they are given, so decoding can happen apart
 * from parsing. sized answers from the written sizes alone, while decode also reads PNG and JPEG
 * data and settles whether an image, a broken picture or a box is shown.
 */
#include "rtf/pictures.h"

#include "rtf/rtftokenizer.h"

#include <QBuffer>
#include <QImageReader>

#include <array>
#include <cstdint>

namespace rtf {

namespace {

constexpr int kMaxImageSide = 12000; // decoded pictures larger than this are refused
constexpr qint64 kMaxImagePixels = 36'000'000;
constexpr double kMaxShownSide = 4000.0; // pixels a picture may take in the document

} // namespace

void PictureReader::word(K k, int param)
{
    if (isPictureFormat(k)) {
        pic_.kind = k;
        return;
    }
    switch (k) {
    case K::picw:
        pic_.picw = clampInt(param, 0, 1'000'000);
        return;
    case K::pich:
        pic_.pich = clampInt(param, 0, 1'000'000);
        return;
    case K::picwgoal:
        pic_.goalw = clampInt(param, 0, 10'000'000);
        return;
    case K::pichgoal:
        pic_.goalh = clampInt(param, 0, 10'000'000);
        return;
    case K::picscalex:
        // The lower bound of 1 keeps a scale of 0 from wiping out a size: \picscalex0 counts as 1
        // percent.
        pic_.scalex = clampInt(param, 1, 10'000);
        return;
    case K::picscaley:
        pic_.scaley = clampInt(param, 1, 10'000);
        return;
    default:
        return;
    }
}

// Digits pair up across chunks and across calls, because a first digit without its partner waits
// in nibble_. With "4" in one call and "1" in the next, the second call stores 4 * 16 + 1 = 0x41.
std::size_t PictureReader::hexRun(std::string_view bytes)
{
    constexpr std::size_t kChunk = 16384; // input bytes decoded per growth of the data
    int nibble = nibble_;
    std::size_t p = 0;
    const std::size_t n = bytes.size();
    bool ended = false;
    while (p < n && !ended) {
        const std::size_t chunkEnd = std::min(n, p + kChunk);
        const qsizetype at = pic_.data.size();
        // One byte more than half the input, for the digit that may be waiting from before: that
        // digit and a one-byte chunk need 1 / 2 + 1 = 1 byte.
        pic_.data.resize(at + qsizetype((chunkEnd - p) / 2) + 1);
        char* out = pic_.data.data() + at;
        for (; p < chunkEnd; ++p) {
            const char c = bytes[p];
            const int h = kHexDigit[static_cast<unsigned char>(c)];
            if (h < 0) {
                if (c == '\\' || c == '{' || c == '}') {
                    // p stays on the delimiter, so the returned count leaves it out.
                    ended = true;
                    break;
                }
                continue; // anything between digits
            }
            if (nibble >= 0) {
                *out++ = char(nibble * 16 + h);
                nibble = -1;
                continue;
            }
            // Two digits in a row, the usual case.
            if (p + 1 < chunkEnd) {
                const int l = kHexDigit[static_cast<unsigned char>(bytes[p + 1])];
                if (l >= 0) {
                    *out++ = char(h * 16 + l);
                    ++p;
                    continue;
                }
            }
            nibble = h;
        }
        // Cuts off the room that separators and unpaired digits left unused, so the next chunk
        // appends at the true end.
        pic_.data.truncate(out - pic_.data.constData());
    }
    nibble_ = nibble;
    return p;
}

// Text tokens hold no backslash or brace: all of it.
void PictureReader::hexText(std::string_view bytes) { hexRun(bytes); }

void PictureReader::binary(std::string_view bytes) { pic_.data.append(bytes.data(), qsizetype(bytes.size())); }

PictureReader::Encoded PictureReader::take()
{
    Encoded out = std::move(pic_);
    // Clears nibble_ as well, so an odd last digit cannot leak into the next picture.
    start();
    return out;
}

namespace {

// The size a picture shows at before decoding: twips of the goal sizes, or
// without them \picw/\pich as pixels for bitmaps and hundredths of a
// millimetre for metafiles; scaled.
void givenSize(const PictureReader::Encoded& in, double& w, double& h)
{
    const bool meta = in.kind == K::emfblip || in.kind == K::wmetafile || in.kind == K::pmmetafile ||
                      in.kind == K::macpict;
    auto natural = [&](int goal, int size) -> double {
        if (goal > 0)
            return twipsToPx(goal);
        // 2540 hundredths of a millimetre are one inch, or 96 pixels; a scale of 50 then makes it
        // 48.
        if (meta)
            return size * 96.0 / 2540.0;
        return size;
    };
    w = natural(in.goalw, in.picw) * in.scalex / 100.0;
    h = natural(in.goalh, in.pich) * in.scaley / 100.0;
}

// The size bounds: a picture without a size is a small box, one too large is scaled down.
void boundSize(double& w, double& h)
{
    if (w <= 0 || h <= 0)
        w = h = 32;
    if (w > kMaxShownSide || h > kMaxShownSide) {
        // 8000 by 2000 gets f = 0.5 and shows as 4000 by 1000; the floor of 1 keeps a very thin
        // picture visible.
        const double f = kMaxShownSide / std::max(w, h);
        w = std::max(1.0, w * f);
        h = std::max(1.0, h * f);
    }
}

} // namespace

Picture PictureReader::sized(const Encoded& in)
{
    Picture pic;
    givenSize(in, pic.width, pic.height);
    // Checked before boundSize, whose 32-pixel box would pass for a written size.
    if (pic.width <= 0 || pic.height <= 0)
        return Picture{};
    boundSize(pic.width, pic.height);
    return pic;
}

Picture PictureReader::decode(const Encoded& in)
{
    Picture pic;
    double& w = pic.width;
    double& h = pic.height;
    givenSize(in, w, h);

    bool broken = false;
    if (in.kind == K::pngblip || in.kind == K::jpegblip) {
        QByteArray data = in.data; // shared, not copied
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, in.kind == K::pngblip ? "png" : "jpeg");
        // The limit is in megabytes: 36,000,000 pixels of 4 bytes give 137 after rounding down,
        // plus 1.
        reader.setAllocationLimit(int(kMaxImagePixels * 4 / (1024 * 1024)) + 1);
        // Asked for before read, so an oversized picture is refused undecoded: 7000 by 6000 passes
        // the side limit, but not with 42,000,000 pixels.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
            qint64(size.width()) * size.height() > kMaxImagePixels) {
            broken = true;
        } else {
            pic.image = reader.read();
            broken = pic.image.isNull();
        }
        if (!broken && (w <= 0 || h <= 0)) {
            w = pic.image.width() * in.scalex / 100.0;
            h = pic.image.height() * in.scaley / 100.0;
        }
    }
    boundSize(w, h);
    // broken is set only for PNG and JPEG, so the other kinds end as Box.
    pic.shown = !pic.image.isNull() ? Picture::Image : broken ? Picture::Broken : Picture::Box;
    return pic;
}

void PictureReader::count(const Picture& pic, ReadReport& report)
{
    switch (pic.shown) {
    case Picture::Image:
        ++report.pictures;
        return;
    case Picture::Broken:
        ++report.brokenPictures;
        return;
    case Picture::Box:
        ++report.pictureBoxes;
        return;
    }
}

} // namespace rtf
