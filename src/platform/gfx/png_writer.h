// Screenshots: an RGBA8 image (rows from the top) written as a PNG file,
// and read back.
//
// Threading: any thread; the image is only read.
#pragma once
#include "platform/gfx/rgba_image.h"

namespace Yx::gfx {

// Writes image to path (replacing the file). False, logged, when the image
// is empty or the file cannot be written.
bool WritePng(const char* path, const RgbaImage& image);
// Reads a PNG file as RGBA8 into image (reference pictures of tests). False
// when the file cannot be read or decoded.
bool ReadPng(const char* path, RgbaImage& image);

}  // namespace Yx::gfx
