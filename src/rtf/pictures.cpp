#include "rtf/pictures.h"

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
    switch (k) {
    case K::pngblip:
    case K::jpegblip:
    case K::emfblip:
    case K::wmetafile:
    case K::macpict:
    case K::dibitmap:
    case K::wbitmap:
    case K::pmmetafile:
        kind_ = k;
        return;
    case K::picw:
        picw_ = clampInt(param, 0, 1'000'000);
        return;
    case K::pich:
        pich_ = clampInt(param, 0, 1'000'000);
        return;
    case K::picwgoal:
        goalw_ = clampInt(param, 0, 10'000'000);
        return;
    case K::pichgoal:
        goalh_ = clampInt(param, 0, 10'000'000);
        return;
    case K::picscalex:
        scalex_ = clampInt(param, 1, 10'000);
        return;
    case K::picscaley:
        scaley_ = clampInt(param, 1, 10'000);
        return;
    default:
        return;
    }
}

std::size_t PictureReader::hexRun(std::string_view bytes)
{
    // 0..15 a digit, -1 anything between digits, -2 what ends the run.
    static constexpr std::array<std::int8_t, 256> kind = [] {
        std::array<std::int8_t, 256> t{};
        for (auto& v : t)
            v = -1;
        for (int c = 0; c < 10; ++c)
            t[std::size_t('0' + c)] = std::int8_t(c);
        for (int c = 0; c < 6; ++c)
            t[std::size_t('a' + c)] = t[std::size_t('A' + c)] = std::int8_t(10 + c);
        t[std::size_t('\\')] = t[std::size_t('{')] = t[std::size_t('}')] = -2;
        return t;
    }();
    constexpr std::size_t kChunk = 16384; // input bytes decoded per growth of the data
    int nibble = nibble_;
    std::size_t p = 0;
    const std::size_t n = bytes.size();
    bool ended = false;
    while (p < n && !ended) {
        const std::size_t chunkEnd = std::min(n, p + kChunk);
        const qsizetype at = data_.size();
        data_.resize(at + qsizetype((chunkEnd - p) / 2) + 1);
        char* out = data_.data() + at;
        for (; p < chunkEnd; ++p) {
            const int h = kind[static_cast<unsigned char>(bytes[p])];
            if (h < 0) {
                if (h == -2) {
                    ended = true;
                    break;
                }
                continue;
            }
            if (nibble >= 0) {
                *out++ = char(nibble * 16 + h);
                nibble = -1;
                continue;
            }
            // Two digits in a row, the usual case.
            if (p + 1 < chunkEnd) {
                const int l = kind[static_cast<unsigned char>(bytes[p + 1])];
                if (l >= 0) {
                    *out++ = char(h * 16 + l);
                    ++p;
                    continue;
                }
            }
            nibble = h;
        }
        data_.truncate(out - data_.constData());
    }
    nibble_ = nibble;
    return p;
}

// Text tokens hold no backslash or brace: all of it.
void PictureReader::hexText(std::string_view bytes) { hexRun(bytes); }

void PictureReader::binary(std::string_view bytes) { data_.append(bytes.data(), qsizetype(bytes.size())); }

bool PictureReader::metafile() const
{
    return kind_ == K::emfblip || kind_ == K::wmetafile || kind_ == K::pmmetafile || kind_ == K::macpict;
}

Picture PictureReader::finish(ReadReport& report)
{
    // Goal sizes are twips; without them \picw/\pich are pixels for bitmaps
    // and hundredths of a millimetre for metafiles.
    const bool meta = metafile();
    auto natural = [&](int goal, int size) -> double {
        if (goal > 0)
            return twipsToPx(goal);
        if (meta)
            return size * 96.0 / 2540.0;
        return size;
    };
    Picture pic;
    double& w = pic.width;
    double& h = pic.height;
    w = natural(goalw_, picw_) * scalex_ / 100.0;
    h = natural(goalh_, pich_) * scaley_ / 100.0;

    bool broken = false;
    if (kind_ == K::pngblip || kind_ == K::jpegblip) {
        QBuffer buffer(&data_);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, kind_ == K::pngblip ? "png" : "jpeg");
        reader.setAllocationLimit(int(kMaxImagePixels * 4 / (1024 * 1024)) + 1);
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide ||
            qint64(size.width()) * size.height() > kMaxImagePixels) {
            broken = true;
        } else {
            pic.image = reader.read();
            broken = pic.image.isNull();
        }
        if (!broken && (w <= 0 || h <= 0)) {
            w = pic.image.width() * scalex_ / 100.0;
            h = pic.image.height() * scaley_ / 100.0;
        }
    }
    if (w <= 0 || h <= 0)
        w = h = 32;
    if (w > kMaxShownSide || h > kMaxShownSide) {
        const double f = kMaxShownSide / std::max(w, h);
        w = std::max(1.0, w * f);
        h = std::max(1.0, h * f);
    }

    if (!pic.image.isNull())
        ++report.pictures;
    else if (broken)
        ++report.brokenPictures;
    else
        ++report.pictureBoxes;
    start();
    return pic;
}

} // namespace rtf
