#pragma once

#include <QByteArray>
#include <QImage>

namespace qrv::shell {

// Decodes a JPEG held in memory with libjpeg, into an RGB888 image. Grayscale and CMYK
// (plain or Adobe-inverted) pictures are converted to RGB. Returns a null image when the
// bytes are empty, damaged or cut short (libjpeg warnings count as failures, so a half-read
// picture is never shown), when the colour space is one libjpeg cannot turn into RGB, or
// when the picture is too large to hold.
QImage DecodeJpeg(const QByteArray& bytes);

}  // namespace qrv::shell
