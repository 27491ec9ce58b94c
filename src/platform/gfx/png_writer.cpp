/*
 * Saves RGBA pixels as a PNG file and loads them back through libpng's simplified interface, where
 * one zeroed png_image with its version set carries size, format and error text from call to call.
 */
#include "platform/gfx/png_writer.h"

#include <png.h>

#include <cstdio>

#include "core/trace.h"

namespace Yx::gfx {

bool WritePng(const char* path, const RgbaImage& image) {
    if (path == nullptr || image.Pixels() == nullptr || image.Width() == 0 || image.Height() == 0) {
        Trace::Printf(TT_Render, TL_Error, "png: nothing to write to %s", path != nullptr ? path : "(null)");
        return false;
    }
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.Width();
    png.height = image.Height();
    png.format = PNG_FORMAT_RGBA;
    // The positive stride means that the first row in memory is the top one: 800 pixels make 3200
    // bytes.
    if (png_image_write_to_file(&png, path, 0, image.Pixels(), static_cast<png_int_32>(image.Width() * 4), nullptr) ==
        0) {
        Trace::Printf(TT_Render, TL_Error, "png: %s not written: %s", path, png.message);
        png_image_free(&png);
        return false;
    }
    return true;
}

bool ReadPng(const char* path, RgbaImage& image) {
    png_image file = {};
    file.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&file, path) == 0)
        return false;
    file.format = PNG_FORMAT_RGBA;
    // The size is known only once the header has been read; stopping here must free what the begin
    // call opened.
    if (!image.Allocate(file.width, file.height)) {
        png_image_free(&file);
        return false;
    }
    return png_image_finish_read(&file, nullptr, image.Pixels(), 0, nullptr) != 0;
}

}  // namespace Yx::gfx
