/*
 * Paints the two pictures with QPainter on transparent canvases. Each public function draws its
 * picture on the first call and keeps it in a local static; later calls return a QImage sharing
 * the same pixels. The coordinates are fixed numbers for a 256 px square, so a change of
 * kPictureSize would crop the drawing or leave a margin, not scale it.
 */
#include "screens/pictures/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace screens {

namespace {

QImage blank()
{
    QImage img(kPictureSize, kPictureSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the background must be filled before painting.
    img.fill(Qt::transparent);
    return img;
}

const QColor kOutline(40, 44, 52);
const QColor kMetal(150, 158, 170);
const QColor kDark(70, 76, 88);

QImage drawMicrophone()
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Capsule with a lit edge.
    const QRectF capsule(88, 16, 80, 136);
    QLinearGradient shade(capsule.topLeft(), capsule.topRight());
    shade.setColorAt(0.0, kDark);
    shade.setColorAt(0.35, kMetal);
    shade.setColorAt(1.0, kDark);
    p.setPen(QPen(kOutline, 4));
    p.setBrush(shade);
    // A radius of 40 is half the capsule's width of 80, which makes both ends half circles.
    p.drawRoundedRect(capsule, 40, 40);

    // Grille.
    p.setPen(QPen(kOutline, 3, Qt::SolidLine, Qt::RoundCap));
    for (int y = 44; y <= 124; y += 16)
        p.drawLine(QPointF(100, y), QPointF(156, y));

    // Holder: an open arc around the lower part of the capsule.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kOutline, 10, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: from 180
    // through another 180 is the lower half. The circle's centre is (128, 120) and its radius 64,
    // so the arc ends at y = 184, where the stem begins.
    p.drawArc(QRectF(64, 56, 128, 128), 180 * 16, 180 * 16);

    // Stem and foot.
    p.drawLine(QPointF(128, 184), QPointF(128, 220));
    p.setPen(QPen(kOutline, 12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(88, 228), QPointF(168, 228));

    // The red dot of a running recording.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QPointF(208, 40), 18, 18);
    return img;
}

QImage drawSpeaker()
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Magnet box and cone.
    QPainterPath body;
    body.moveTo(28, 96);
    body.lineTo(72, 96);
    body.lineTo(136, 40);
    body.lineTo(136, 216);
    body.lineTo(72, 160);
    body.lineTo(28, 160);
    body.closeSubpath();
    QLinearGradient shade(QPointF(28, 40), QPointF(136, 216));
    shade.setColorAt(0.0, kMetal);
    shade.setColorAt(1.0, kDark);
    p.setPen(QPen(kOutline, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(shade);
    p.drawPath(body);
    p.drawLine(QPointF(72, 96), QPointF(72, 160));

    // Sound waves.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 110, 200), 10, Qt::SolidLine, Qt::RoundCap));
    // The arcs share the centre (128, 128) and run from -45 to +45 degrees, opening to the right;
    // they reach x = 164, 192 and 220.
    for (int r : {36, 64, 92})
        p.drawArc(QRectF(128 - r, 128 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    return img;
}

} // namespace

QImage MicrophonePicture()
{
    static const QImage picture = drawMicrophone();
    return picture;
}

QImage SpeakerPicture()
{
    static const QImage picture = drawSpeaker();
    return picture;
}

} // namespace screens
