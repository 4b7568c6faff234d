// The microphone picture (shown while recording) and the speaker picture
// (shown while a recording plays back): 256 x 256 with a transparent
// background, drawn by the station itself so no image file has to ship.
#pragma once

#include <QImage>

namespace screens {

constexpr int kPictureSize = 256;

QImage MicrophonePicture();
QImage SpeakerPicture();

} // namespace screens
