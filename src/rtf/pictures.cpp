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
    if (isPictureFormat(k)) {
        kind_ = k;
        return;
    }
    switch (k) {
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

void PictureReader::hexText(std::string_view bytes)
{
    static const auto digits = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        for (int c = 0; c < 10; ++c)
            t[std::size_t('0' + c)] = std::int8_t(c);
        for (int c = 0; c < 6; ++c)
            t[std::size_t('a' + c)] = t[std::size_t('A' + c)] = std::int8_t(10 + c);
        return t;
    }();
    const qsizetype at = data_.size();
    data_.resize(at + qsizetype(bytes.size() / 2) + 1);
    char* out = data_.data() + at;
    int nibble = nibble_;
    for (char ch : bytes) {
        const int h = digits[static_cast<unsigned char>(ch)];
        if (h < 0)
            continue;
        if (nibble < 0) {
            nibble = h;
        } else {
            *out++ = char(nibble * 16 + h);
            nibble = -1;
        }
    }
    nibble_ = nibble;
    data_.truncate(out - data_.constData());
}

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
