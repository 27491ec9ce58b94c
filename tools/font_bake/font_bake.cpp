// font_bake: the glyph atlas that screen text draws with, rasterised from
// the DejaVu fonts of Debian's fonts-dejavu-core.
//
//   font_bake <font folder> <atlas>
//
// Face 0 is DejaVu Sans, face 1 DejaVu Sans Mono, each regular and bold, at
// the pixel heights of kHeights. A pixel height is the line height: the
// font's ascender down to its descender spans it. Metrics come from the
// font's design units (unhinted advances, rounded once), so they depend on
// the font file alone; coverage is rendered with light hinting. Glyphs:
// ASCII 32-126, U+00A0-U+00FF and the replacement character (U+FFFD, or
// '?' drawn under its code where a face lacks it). Exit code 0 when the atlas
// was written, 1 with a message otherwise.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/font_atlas.h"

namespace {

using Yx::Array;
using Yx::gfx::AtlasGlyph;
using Yx::gfx::FontAtlasEntry;

struct FaceFile {
    uint8_t face;
    bool bold;
    const char* file;
};

constexpr FaceFile kFaceFiles[] = {
    {0, false, "DejaVuSans.ttf"},
    {0, true, "DejaVuSans-Bold.ttf"},
    {1, false, "DejaVuSansMono.ttf"},
    {1, true, "DejaVuSansMono-Bold.ttf"},
};
constexpr uint16_t kHeights[] = {10, 12, 14, 16, 20, 24, 32, 48};
constexpr uint32_t kPageWidths[] = {128, 256, 512, 1024, 2048};
constexpr uint32_t kGap = 1;  // empty texels around each glyph, so filtering never reaches a neighbour

int Fail(const std::string& where, const char* message) {
    std::fprintf(stderr, "font_bake: %s: %s\n", where.c_str(), message);
    return 1;
}

std::vector<uint32_t> CodePoints() {
    std::vector<uint32_t> points;
    for (uint32_t c = 0x20; c <= 0x7E; ++c)
        points.push_back(c);
    for (uint32_t c = 0xA0; c <= 0xFF; ++c)
        points.push_back(c);
    points.push_back(Yx::gfx::kAtlasReplacement);
    return points;
}

int16_t Pixels(double value) { return static_cast<int16_t>(std::lround(value)); }

struct Rendered {
    AtlasGlyph glyph;
    std::vector<uint8_t> coverage;  // width x height
};

// Places the glyphs on shelves of a page width wide; false when they need
// more rows than the page is wide.
bool Pack(std::vector<Rendered>& glyphs, uint32_t width, uint32_t& height) {
    uint32_t x = kGap;
    uint32_t y = kGap;
    uint32_t shelf = 0;
    for (Rendered& r : glyphs) {
        const auto w = static_cast<uint32_t>(r.glyph.width);
        const auto h = static_cast<uint32_t>(r.glyph.height);
        if (w == 0 || h == 0) {
            r.glyph.x = 0;
            r.glyph.y = 0;
            continue;
        }
        if (x + w + kGap > width) {
            x = kGap;
            y += shelf + kGap;
            shelf = 0;
        }
        if (x + w + kGap > width)
            return false;
        r.glyph.x = static_cast<uint16_t>(x);
        r.glyph.y = static_cast<uint16_t>(y);
        x += w + kGap;
        shelf = h > shelf ? h : shelf;
    }
    height = y + shelf + kGap;
    return height <= width;
}

bool Bake(FT_Face face, const FaceFile& file, uint16_t pixelHeight, FontAtlasEntry& entry, std::string& error) {
    const double span = static_cast<double>(face->ascender) - face->descender;  // design units per line
    const double scale = pixelHeight / span;                                    // pixels per design unit
    const auto emPixels = static_cast<FT_F26Dot6>(std::lround(face->units_per_EM * scale * 64.0));
    if (FT_Set_Char_Size(face, 0, emPixels, 72, 72) != 0) {
        error = "the size cannot be set";
        return false;
    }
    entry.face = file.face;
    entry.bold = file.bold;
    entry.pixelHeight = pixelHeight;
    entry.lineHeight = static_cast<int16_t>(pixelHeight);
    entry.ascent = Pixels(face->ascender * scale);

    std::vector<Rendered> glyphs;
    const FT_UInt question = FT_Get_Char_Index(face, '?');
    for (uint32_t codePoint : CodePoints()) {
        FT_UInt index = FT_Get_Char_Index(face, codePoint);
        if (index == 0 && codePoint == Yx::gfx::kAtlasReplacement)
            index = question;
        if (index == 0)
            continue;  // drawn as the replacement
        FT_Fixed designAdvance = 0;
        if (FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &designAdvance) != 0 ||
            FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
            error = "glyph U+" + std::to_string(codePoint) + " cannot be rendered";
            return false;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows != 0) {
            error = "a glyph was not rendered as grey levels";
            return false;
        }
        Rendered r;
        r.glyph.codePoint = codePoint;
        r.glyph.advance = Pixels(designAdvance * scale);
        r.glyph.left = static_cast<int16_t>(face->glyph->bitmap_left);
        r.glyph.top = static_cast<int16_t>(entry.ascent - face->glyph->bitmap_top);
        r.glyph.width = static_cast<int16_t>(bitmap.width);
        r.glyph.height = static_cast<int16_t>(bitmap.rows);
        for (uint32_t row = 0; row < bitmap.rows; ++row) {
            const uint8_t* from = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            r.coverage.insert(r.coverage.end(), from, from + bitmap.width);
        }
        glyphs.push_back(std::move(r));
    }

    uint32_t width = 0;
    uint32_t height = 0;
    for (uint32_t candidate : kPageWidths) {
        if (Pack(glyphs, candidate, height)) {
            width = candidate;
            break;
        }
    }
    if (width == 0) {
        error = "the glyphs do not fit a page";
        return false;
    }
    entry.pageWidth = static_cast<uint16_t>(width);
    entry.pageHeight = static_cast<uint16_t>(height);
    entry.page.Resize(width * height);
    entry.glyphs.Clear();
    for (const Rendered& r : glyphs) {
        for (int32_t row = 0; row < r.glyph.height; ++row)
            for (int32_t col = 0; col < r.glyph.width; ++col)
                entry.page[(r.glyph.y + row) * width + r.glyph.x + col] = r.coverage[row * r.glyph.width + col];
        entry.glyphs.PushBack(r.glyph);
    }
    return true;
}

int Run(const std::filesystem::path& folder, const std::filesystem::path& output) {
    if (!std::filesystem::is_directory(folder))
        return Fail(folder.string(), "not a folder");
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return Fail("FreeType", "cannot be started");
    Array<FontAtlasEntry> entries;
    int status = 0;
    for (const FaceFile& file : kFaceFiles) {
        const std::string path = (folder / file.file).string();
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
            status = Fail(path, "cannot be read as a font");
            break;
        }
        for (uint16_t height : kHeights) {
            FontAtlasEntry entry;
            std::string error;
            if (!Bake(face, file, height, entry, error)) {
                status = Fail(path + " at " + std::to_string(height) + " pixels", error.c_str());
                break;
            }
            entries.PushBack(std::move(entry));
        }
        FT_Done_Face(face);
        if (status != 0)
            break;
    }
    FT_Done_FreeType(library);
    if (status != 0)
        return status;

    Array<uint8_t> bytes;
    Yx::gfx::WriteFontAtlas(entries.Data(), entries.Count(), bytes);
    std::filesystem::create_directories(output.parent_path());
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    if (!out)
        return Fail(output.string(), "cannot be written");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: font_bake <font folder> <atlas>\n");
        return 1;
    }
    return Run(argv[1], argv[2]);
}
