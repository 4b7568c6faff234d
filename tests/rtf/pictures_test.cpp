// Pictures: decoded and sized as written, shown once, and a box of their
// size when they cannot be drawn.
#include "rtftest.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUrl>
#include <QtEndian>

#include <zlib.h>

using rtftest::encodedImage;
using rtftest::hex;
using rtftest::images;

namespace {

// The document keeps each picture as a resource under the name in its image format. A missing
// resource, or one that is not an image, gives a null QImage, which the tests check for.
QImage resourceImage(const QTextDocument& doc, const QTextImageFormat& f)
{
    return doc.resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
}

TEST(Picture, PngInHexSizedByGoalAndScale)
{
    const QByteArray png = encodedImage(30, 15, Qt::red, "png");
    const auto r = rtftest::read("{\\rtf1\\ansi before {\\pict\\pngblip\\picw30\\pich15\\picwgoal450\\pichgoal225"
                                 "\\picscalex200\\picscaley50 " +
                                 hex(png) + "} after\\par}");
    const auto imgs = images(*r.doc);
    ASSERT_EQ(imgs.size(), 1);
    EXPECT_DOUBLE_EQ(imgs[0].width(), 60.0); // 450 twips = 30 px, at 200 %
    EXPECT_DOUBLE_EQ(imgs[0].height(), 7.5); // 225 twips = 15 px, at 50 %
    // Goal and scale change only the size in the format; the stored image keeps its own 30 by 15
    // pixels.
    const QImage img = resourceImage(*r.doc, imgs[0]);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(30, 15));
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(Qt::red));
    // Two spaces, one from before the group and one from after it; the picture adds nothing to
    // this text.
    EXPECT_EQ(r.text(), "before  after\n");
    EXPECT_EQ(r.report.pictures, 1);
}

TEST(Picture, JpegAsBinaryDataThatLooksLikeRtf)
{
    QByteArray jpeg = encodedImage(16, 16, Qt::blue, "jpeg");
    // After \bin, its number and one space, exactly that many bytes are data, whatever they look
    // like. The second picture's five bytes are {}\}{ and the next brace closes the group. Reading
    // them as RTF would upset the nesting and lose or garble " intact".
    const auto r = rtftest::read("{\\rtf1\\ansi {\\pict\\jpegblip\\bin" + QByteArray::number(jpeg.size()) + " " + jpeg +
                                 "} text {\\pict\\pngblip\\bin5 {}\\}{} intact\\par}");
    ASSERT_GE(images(*r.doc).size(), 1);
    const QImage img = resourceImage(*r.doc, images(*r.doc)[0]);
    EXPECT_EQ(img.size(), QSize(16, 16));
    EXPECT_EQ(images(*r.doc)[0].width(), 16.0); // no goal: the picture's own pixels
    EXPECT_EQ(r.text(), " text  intact\n");
}

TEST(Picture, WordWritesItTwiceAndItShowsOnce)
{
    const QByteArray png = encodedImage(8, 8, Qt::green, "png");
    // The same picture is given as a PNG in \shppict and as a metafile in \nonshppict. A metafile
    // is shown as a box, so a box count of 0 proves that the second one was skipped.
    const auto r = rtftest::read("{\\rtf1\\ansi {\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn x}{\\sv 1}}}\\pngblip " +
                                 hex(png) + "}}{\\nonshppict{\\pict\\wmetafile8\\picw100\\pich100 0100}}\\par}");
    EXPECT_EQ(images(*r.doc).size(), 1);
    EXPECT_EQ(r.report.pictures, 1);
    EXPECT_EQ(r.report.pictureBoxes, 0);
}

TEST(Picture, FloatingPictureOfAShapeShowsOnceAndItsFallbackNot)
{
    const QByteArray png = encodedImage(30, 15, Qt::red, "png");
    // The PNG sits inside the value of the shape property pib, so property values cannot be
    // skipped wholesale. Once it is shown, the metafile in \shprslt must not add a box.
    const auto r = rtftest::read(
        "{\\rtf1\\ansi before {\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright450\\shpbottom225\\shpwr2"
        "{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn pib}{\\sv {\\pict\\picw30\\pich15\\picwgoal450\\pichgoal225\\pngblip " +
        hex(png) +
        "}}}}{\\shprslt{\\*\\do\\dobxcolumn\\dodhgt8192}{\\pict\\wmetafile8\\picw30\\pich15 0100}}} after\\par}");
    EXPECT_EQ(images(*r.doc).size(), 1);
    EXPECT_EQ(r.report.pictures, 1);
    EXPECT_EQ(r.report.pictureBoxes, 0);
    EXPECT_EQ(r.text(), "before  after\n");
}

TEST(Picture, TextBoxTextShowsOnceAndShapePropertiesNot)
{
    const auto r = rtftest::read(
        "{\\rtf1\\ansi a {\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn wzName}{\\sv Box 1}}"
        "{\\shptxt \\pard boxed\\par}}{\\shprslt{\\*\\do\\dptxbx{\\dptxbxtext\\pard boxed\\par}}}}z\\par}");
    // The \par inside the box ends the line that "a " began, so z starts the next one. The
    // property value "Box 1" must not appear.
    EXPECT_EQ(r.text(), "a boxed\nz\n"); // the box's text in the flow, once
}

// The opposite of the two shape tests above: \shpinst holds neither a picture nor text, so
// \shprslt is what gets shown, here as a box for its metafile.
TEST(Picture, ShapeWithoutPictureShowsItsResult)
{
    const auto r = rtftest::read("{\\rtf1\\ansi {\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 20}}}"
                                 "{\\shprslt{\\pict\\wmetafile8\\picw2540\\pich2540 0100}}}x\\par}");
    EXPECT_EQ(r.report.pictureBoxes, 1);
    EXPECT_EQ(r.text(), "x\n");
}

// pict is all that follows \pict, both the control words and the data. Width and height are the
// expected size in pixels, and broken says which of the report's two counters must go up.
struct BoxCase {
    const char* name;
    QByteArray pict;
    double width, height;
    bool broken;
};

class Box : public ::testing::TestWithParam<BoxCase> { };

TEST_P(Box, TakesThePicturesPlace)
{
    const BoxCase& c = GetParam();
    const auto r = rtftest::read("{\\rtf1\\ansi a{\\pict" + c.pict + "}b\\par}");
    const auto imgs = images(*r.doc);
    ASSERT_EQ(imgs.size(), 1);
    EXPECT_DOUBLE_EQ(imgs[0].width(), c.width);
    EXPECT_DOUBLE_EQ(imgs[0].height(), c.height);
    EXPECT_FALSE(resourceImage(*r.doc, imgs[0]).isNull());
    // A picture is counted once: as broken when its format is supported but its data fails, or as
    // a box when the format is not drawn at all.
    EXPECT_EQ(r.report.brokenPictures, c.broken ? 1 : 0);
    EXPECT_EQ(r.report.pictureBoxes, c.broken ? 0 : 1);
    EXPECT_EQ(r.text(), "ab\n");
}

// A goal size is in twips, 15 to a pixel, and goes before \picw and \pich: Emf's 1500 by 750 gives
// 100 by 50. Without a goal a metafile counts in hundredths of a millimetre, so 2540 is one inch
// or 96 pixels, while the bitmap's 20 by 10 are pixels already. With no size at all the box is 32
// by 32. The huge goal would be 600000 by 300000 pixels; it is cut to 4000 wide, and the height
// shrinks with it to 2000.
INSTANTIATE_TEST_SUITE_P(
    All, Box,
    ::testing::Values(
        BoxCase{"Emf", "\\emfblip\\picw2000\\pich1000\\picwgoal1500\\pichgoal750 01000000", 100, 50, false},
        BoxCase{"WmfSizedInHundredthsOfAMillimetre", "\\wmetafile8\\picw2540\\pich1270 0100", 96, 48, false},
        BoxCase{"DeviceIndependentBitmap", "\\dibitmap0\\picw20\\pich10 28000000", 20, 10, false},
        BoxCase{"NoSizeAtAll", "\\emfblip 01", 32, 32, false},
        BoxCase{"PngThatDoesNotDecode", "\\pngblip\\picwgoal300\\pichgoal150 89504e470d0a1a0a0000000d49484452", 20, 10,
                true},
        BoxCase{"PngWithoutData", "\\pngblip\\picwgoal300\\pichgoal150", 20, 10, true},
        BoxCase{"HugeGoalIsCapped", "\\emfblip\\picwgoal9000000\\pichgoal4500000 01", 4000, 2000, false}),
    [](const auto& info) { return info.param.name; });

// A PNG whose header claims a huge picture over a little data that inflates
// to much more: it must be refused before anything that size is allocated.
QByteArray bombPng(quint32 w, quint32 h)
{
    // A PNG chunk is the data's length, the type, the data and a checksum, with both numbers
    // big-endian. The checksum covers type and data but not the length, which is why body is put
    // together first.
    auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray c(4, 0);
        qToBigEndian<quint32>(quint32(data.size()), c.data());
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray crc(4, 0);
        qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                              crc.data());
        return c + body + crc;
    };
    // Width and height take the first eight bytes, then come the bit depth, 8, and the colour
    // type, 2 for RGB. The other three stay zero.
    QByteArray ihdr(13, 0);
    qToBigEndian<quint32>(w, ihdr.data());
    qToBigEndian<quint32>(h, ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = 2;
    // One megabyte of zeros packs into very little, yet is far less than the header's size calls
    // for.
    const QByteArray raw(1 << 20, 0);
    QByteArray z(int(compressBound(uLong(raw.size()))), 0);
    // Goes in as the room in the buffer, which compressBound makes large enough for the worst
    // case, and comes back as the length really used; hence the resize below.
    uLongf zlen = uLongf(z.size());
    compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    z.resize(int(zlen));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", QByteArray());
}

// Large pictures decode on threads of their own while the document is
// built: each lands in its own place, in the document order, and one that
// does not decode is still a box of its size.
TEST(Picture, LargePicturesDecodedAsideLandInTheirPlaces)
{
    // Random low bits keep the PNG from packing well: six in each of three channels make 18 bits a
    // pixel, so 24000 pixels need about 54000 bytes, well over the 32 KiB checked below. The fixed
    // seed gives the same picture on each run.
    auto noise = [](QColor base, quint32 seed) {
        QImage img(200, 120, QImage::Format_RGB32);
        QRandomGenerator rng(seed);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, base.rgb() ^ (rng.generate() & 0x3F3F3F));
        // One pixel keeps the pure colour, and PNG loses nothing, so it later tells which picture
        // landed where.
        img.setPixel(0, 0, base.rgb());
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "png");
        return png;
    };
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    QByteArray broken = noise(Qt::black, 99);
    broken.truncate(broken.size() - 2000); // a valid header, not all its data
    // Even after the cut it must be as large as the others, so that it is handled in the same way
    // as they are.
    ASSERT_GE(broken.size(), 32 * 1024);
    QByteArray body = "q{\\pict\\pngblip\\picwgoal1500\\pichgoal750 " + hex(broken) + "}";
    for (int i = 0; i < 6; ++i) { // more than are decoded aside at once
        const QByteArray png = noise(colours[i], quint32(i + 1));
        ASSERT_GE(png.size(), 32 * 1024);
        // Each width is one pixel more than the last, since 15 twips make a pixel: 200, 201 and so
        // on to 205. Together with the pure pixel it shows a swap of either the places or the
        // images.
        body += "p" + QByteArray::number(i) + "{\\pict\\pngblip\\picwgoal" + QByteArray::number(3000 + 15 * i) +
                "\\pichgoal1800 " + hex(png) + "}";
    }
    body += "end\\par";

    const auto r = rtftest::read("{\\rtf1\\ansi " + body + "}");
    const auto imgs = images(*r.doc);
    ASSERT_EQ(imgs.size(), 7);
    EXPECT_EQ(imgs[0].width(), 100.0);
    // The goal of 1500 by 750 twips, not the 200 by 120 pixels named in the file's header.
    EXPECT_EQ(resourceImage(*r.doc, imgs[0]).size(), QSize(100, 50)); // the box
    for (int i = 0; i < 6; ++i) {
        EXPECT_DOUBLE_EQ(imgs[i + 1].width(), 200.0 + i) << i;
        const QImage img = resourceImage(*r.doc, imgs[i + 1]);
        // Checked before a pixel is read, so that a null or wrong image stops the test here.
        ASSERT_EQ(img.size(), QSize(200, 120)) << i;
        EXPECT_EQ(QColor(img.pixel(0, 0)), colours[i]) << i;
    }
    EXPECT_EQ(r.report.pictures, 6);
    EXPECT_EQ(r.report.brokenPictures, 1);
    EXPECT_EQ(r.text(), "qp0p1p2p3p4p5end\n");
}

TEST(Picture, DecompressionBombIsRefused)
{
    // The header claims 3.6 billion pixels, over 14 GB at four bytes each. The picture must count
    // as broken and leave a box sized by its goal: 1500 twips, 100 pixels.
    const auto r = rtftest::read("{\\rtf1\\ansi a{\\pict\\pngblip\\picwgoal1500\\pichgoal1500 " +
                                 hex(bombPng(60000, 60000)) + "}b\\par}");
    EXPECT_EQ(r.report.brokenPictures, 1);
    EXPECT_EQ(r.report.pictures, 0);
    ASSERT_EQ(images(*r.doc).size(), 1);
    EXPECT_DOUBLE_EQ(images(*r.doc)[0].width(), 100.0);
    EXPECT_EQ(r.text(), "ab\n");
}

TEST(Picture, HiddenPictureIsNotShown)
{
    const QByteArray png = encodedImage(4, 4, Qt::red, "png");
    // \v marks hidden text, and a picture inside it has to be hidden too, even though its data is
    // sound.
    const auto r = rtftest::read("{\\rtf1\\ansi a{\\v{\\pict\\pngblip " + hex(png) + "}}b\\par}");
    EXPECT_TRUE(images(*r.doc).isEmpty());
}

TEST(Picture, HexDataRunningToTheEndStillGivesTheTextBefore)
{
    const auto r = rtftest::read("{\\rtf1\\ansi kept\\par{\\pict\\pngblip 89504e47");
    EXPECT_EQ(r.text(), "kept\n");
    // The outer group and the \pict group are both still open when the input ends. The paragraph
    // finished before them is kept, and the report has to say that something was wrong.
    EXPECT_EQ(r.report.unclosedGroups, 2);
    EXPECT_FALSE(r.report.problems().isEmpty());
}

} // namespace
