// picture_check FIRST.png SECOND.png SKY MESH MOVING: checks two pictures of
// the running game taken some frames apart. Each region is "x0,y0,x1,y1" in
// fractions of the picture (0 to 1, left top to right bottom).
//   - neither picture is one colour;
//   - in the first, the sky region's mean colour differs from the mesh
//     region's;
//   - the two pictures differ inside the moving region ("none": not
//     checked, for a scene in which nothing in view moves).
// picture_check --same FIRST.png SECOND.png [REGION]: the two pictures (the
// same frame of two runs) are alike within REGION (default: the whole
// picture): at most kMostChangedAlike pixels moved by more than a rounding
// step (the edges of the bays' mechs vary by some hundreds of pixels
// between runs: the drawn view's timing, not the simulation's); the
// differing pixels and their box are printed.
// picture_check --dark PICTURE DARK... -- LIT...: each DARK region is black
// (a letterbox bar: every channel's mean below kDarkest) and each LIT region
// is not (a mean above kDimmest in some channel).
// picture_check --green PICTURE REGION LEAST: at least LEAST pixels of REGION
// are green (green above red and blue by more than kGreenMargin): the
// ground's plants, where nothing else drawn is green.
// picture_check --textured PICTURE REGION: REGION shows a textured, lit
// scene, not flat shading: its luminance varies (a standard deviation of
// at least kLeastDeviation) and holds edges (at least kLeastEdgeShare of
// its pixels differ from their right or lower neighbour by more than
// kEdgeStep).
// picture_check --brighter BEFORE AFTER REGION MARGIN: REGION's mean
// luminance in AFTER exceeds BEFORE's by at least MARGIN (0 to 255): a
// muzzle flash where the gun was dark before it fired.
// Prints what it measured and "picture_check: PASS", or the first failed
// check and exit 1; exit 2 when a picture cannot be read.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(uint32_t x, uint32_t y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

struct Region {
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

bool Read(const char* path, Picture& picture) {
    png_image file{};
    file.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&file, path) == 0)
        return false;
    file.format = PNG_FORMAT_RGBA;
    picture.width = file.width;
    picture.height = file.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(file));
    return png_image_finish_read(&file, nullptr, picture.rgba.data(), 0, nullptr) != 0 && picture.width > 0 &&
           picture.height > 0;
}

bool ParseRegion(const char* text, Region& region) {
    return std::sscanf(text, "%lf,%lf,%lf,%lf", &region.x0, &region.y0, &region.x1, &region.y1) == 4 &&
           region.x0 >= 0 && region.y0 >= 0 && region.x1 <= 1 && region.y1 <= 1 && region.x0 < region.x1 &&
           region.y0 < region.y1;
}

// The region's pixel bounds in picture, at least one pixel.
void Bounds(const Picture& picture, const Region& region, uint32_t& x0, uint32_t& y0, uint32_t& x1, uint32_t& y1) {
    x0 = uint32_t(region.x0 * picture.width);
    y0 = uint32_t(region.y0 * picture.height);
    x1 = std::max(x0 + 1, uint32_t(region.x1 * picture.width));
    y1 = std::max(y0 + 1, uint32_t(region.y1 * picture.height));
}

void Mean(const Picture& picture, const Region& region, double mean[3]) {
    uint32_t x0, y0, x1, y1;
    Bounds(picture, region, x0, y0, x1, y1);
    double sum[3] = {};
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += picture.At(x, y)[c];
    const double count = double(x1 - x0) * double(y1 - y0);
    for (int c = 0; c < 3; ++c)
        mean[c] = sum[c] / count;
}

size_t Colours(const Picture& picture) {
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 3 < picture.rgba.size() && seen.size() < 1000; i += 4)
        seen.insert(uint32_t(picture.rgba[i]) << 16 | uint32_t(picture.rgba[i + 1]) << 8 | picture.rgba[i + 2]);
    return seen.size();
}

// Pixels of the region whose colour moved by more than a rounding step.
uint32_t Changed(const Picture& a, const Picture& b, const Region& region) {
    uint32_t x0, y0, x1, y1;
    Bounds(a, region, x0, y0, x1, y1);
    uint32_t changed = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            int difference = 0;
            for (int c = 0; c < 3; ++c)
                difference += std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
            changed += difference > 12 ? 1 : 0;
        }
    return changed;
}

int Fail(const char* what) {
    std::printf("picture_check: FAIL: %s\n", what);
    return 1;
}

constexpr uint32_t kMostChangedAlike = 600;

// The same frame of two runs: alike but for a few pixels.
int CheckSame(const Picture& first, const Picture& second, const Region& region) {
    if (first.width != second.width || first.height != second.height)
        return Fail("the pictures differ in size");
    const uint32_t changed = Changed(first, second, region);
    uint32_t differing = 0;
    uint32_t bx0, by0, bx1, by1;
    Bounds(first, region, bx0, by0, bx1, by1);
    uint32_t x0 = first.width, y0 = first.height, x1 = 0, y1 = 0;
    for (uint32_t y = by0; y < by1; ++y)
        for (uint32_t x = bx0; x < bx1; ++x)
            if (std::memcmp(first.At(x, y), second.At(x, y), 3) != 0) {
                ++differing;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (differing == 0)
        std::printf("picture_check: the pictures are alike pixel for pixel\n");
    else
        std::printf("picture_check: %u pixels differ, %u by more than a rounding step, from (%u, %u) to (%u, %u)\n",
                    differing, changed, x0, y0, x1, y1);
    if (changed > kMostChangedAlike)
        return Fail("two runs drew the same frame differently");
    std::printf("picture_check: PASS\n");
    return 0;
}

constexpr double kDarkest = 8.0;
constexpr double kDimmest = 40.0;

int CheckDark(int argc, char** argv) {
    Picture picture;
    if (argc < 6 || !Read(argv[2], picture)) {
        std::fprintf(stderr, "picture_check: %s is not a readable PNG\n", argc > 2 ? argv[2] : "(none)");
        return 2;
    }
    bool lit = false;
    bool any[2] = {};
    for (int i = 3; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--") {
            lit = true;
            continue;
        }
        Region region;
        if (!ParseRegion(argv[i], region)) {
            std::fprintf(stderr, "picture_check: '%s' is not a region\n", argv[i]);
            return 2;
        }
        double mean[3];
        Mean(picture, region, mean);
        const double brightest = std::max({mean[0], mean[1], mean[2]});
        std::printf("picture_check: %s region %s has a brightest mean of %.1f\n", lit ? "lit" : "dark", argv[i],
                    brightest);
        if (lit ? !(brightest > kDimmest) : !(brightest < kDarkest))
            return Fail(lit ? "a region that should show the scene is dark" : "a region that should be black is not");
        any[lit ? 1 : 0] = true;
    }
    if (!any[0] || !any[1]) {
        std::fprintf(stderr, "picture_check: --dark needs dark regions, then --, then lit regions\n");
        return 2;
    }
    std::printf("picture_check: PASS\n");
    return 0;
}

constexpr int kGreenMargin = 12;

int CheckGreen(int argc, char** argv) {
    Picture picture;
    Region region;
    char* end = nullptr;
    const unsigned long least = argc == 5 ? std::strtoul(argv[4], &end, 10) : 0;
    if (argc != 5 || !ParseRegion(argv[3], region) || end == argv[4] || *end != 0) {
        std::fprintf(stderr, "usage: picture_check --green PICTURE REGION LEAST\n");
        return 2;
    }
    if (!Read(argv[2], picture)) {
        std::fprintf(stderr, "picture_check: %s is not a readable PNG\n", argv[2]);
        return 2;
    }
    uint32_t x0, y0, x1, y1;
    Bounds(picture, region, x0, y0, x1, y1);
    unsigned long green = 0;
    for (uint32_t y = y0; y < y1 && y < picture.height; ++y)
        for (uint32_t x = x0; x < x1 && x < picture.width; ++x) {
            const uint8_t* p = picture.At(x, y);
            green += int(p[1]) > int(p[0]) + kGreenMargin && int(p[1]) > int(p[2]) + kGreenMargin ? 1 : 0;
        }
    std::printf("picture_check: region %s has %lu green pixels (at least %lu wanted)\n", argv[3], green, least);
    if (green < least)
        return Fail("too few green pixels");
    std::printf("picture_check: PASS\n");
    return 0;
}

constexpr double kLeastDeviation = 6.0;
constexpr double kLeastEdgeShare = 0.08;
constexpr double kEdgeStep = 6.0;

double Luminance(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

int CheckTextured(int argc, char** argv) {
    Picture picture;
    Region region;
    if (argc != 4 || !ParseRegion(argv[3], region)) {
        std::fprintf(stderr, "usage: picture_check --textured PICTURE REGION\n");
        return 2;
    }
    if (!Read(argv[2], picture)) {
        std::fprintf(stderr, "picture_check: %s is not a readable PNG\n", argv[2]);
        return 2;
    }
    uint32_t x0, y0, x1, y1;
    Bounds(picture, region, x0, y0, x1, y1);
    x1 = std::min(x1, picture.width);
    y1 = std::min(y1, picture.height);
    double sum = 0.0, squares = 0.0;
    uint64_t pixels = 0, edges = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const double l = Luminance(picture.At(x, y));
            sum += l;
            squares += l * l;
            ++pixels;
            const bool right = x + 1 < x1 && std::fabs(Luminance(picture.At(x + 1, y)) - l) > kEdgeStep;
            const bool below = y + 1 < y1 && std::fabs(Luminance(picture.At(x, y + 1)) - l) > kEdgeStep;
            edges += right || below ? 1 : 0;
        }
    const double mean = pixels != 0 ? sum / double(pixels) : 0.0;
    const double deviation = pixels != 0 ? std::sqrt(std::max(squares / double(pixels) - mean * mean, 0.0)) : 0.0;
    const double share = pixels != 0 ? double(edges) / double(pixels) : 0.0;
    std::printf("picture_check: region %s has a luminance deviation of %.1f and %.1f %% edge pixels\n", argv[3],
                deviation, share * 100.0);
    if (deviation < kLeastDeviation || share < kLeastEdgeShare)
        return Fail("the region looks flat, not a textured, lit scene");
    std::printf("picture_check: PASS\n");
    return 0;
}

double MeanLuminance(const Picture& picture, const Region& region) {
    uint32_t x0, y0, x1, y1;
    Bounds(picture, region, x0, y0, x1, y1);
    double sum = 0.0;
    uint64_t pixels = 0;
    for (uint32_t y = y0; y < std::min(y1, picture.height); ++y)
        for (uint32_t x = x0; x < std::min(x1, picture.width); ++x, ++pixels)
            sum += Luminance(picture.At(x, y));
    return pixels != 0 ? sum / double(pixels) : 0.0;
}

int CheckBrighter(int argc, char** argv) {
    Region region;
    char* end = nullptr;
    const double margin = argc == 6 ? std::strtod(argv[5], &end) : 0.0;
    if (argc != 6 || !ParseRegion(argv[4], region) || end == argv[5] || *end != 0) {
        std::fprintf(stderr, "usage: picture_check --brighter BEFORE AFTER REGION MARGIN\n");
        return 2;
    }
    Picture before, after;
    if (!Read(argv[2], before) || !Read(argv[3], after)) {
        std::fprintf(stderr, "picture_check: %s or %s is not a readable PNG\n", argv[2], argv[3]);
        return 2;
    }
    const double was = MeanLuminance(before, region);
    const double is = MeanLuminance(after, region);
    std::printf("picture_check: region %s's mean luminance went from %.1f to %.1f (a gain of %g wanted)\n", argv[4],
                was, is, margin);
    if (is - was < margin)
        return Fail("the region did not brighten");
    std::printf("picture_check: PASS\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--dark")
        return CheckDark(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "--green")
        return CheckGreen(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "--textured")
        return CheckTextured(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "--brighter")
        return CheckBrighter(argc, argv);
    if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--same") {
        Picture first, second;
        if (!Read(argv[2], first) || !Read(argv[3], second)) {
            std::fprintf(stderr, "picture_check: %s or %s is not a readable PNG\n", argv[2], argv[3]);
            return 2;
        }
        Region region;
        if (argc == 5 && !ParseRegion(argv[4], region)) {
            std::fprintf(stderr, "picture_check: '%s' is not a region\n", argv[4]);
            return 2;
        }
        return CheckSame(first, second, region);
    }
    Region sky, mesh, moving;
    const bool checkMoving = argc == 6 && std::string_view(argv[5]) != "none";
    if (argc != 6 || !ParseRegion(argv[3], sky) || !ParseRegion(argv[4], mesh) ||
        (checkMoving && !ParseRegion(argv[5], moving))) {
        std::fprintf(stderr,
                     "usage: picture_check FIRST.png SECOND.png SKY MESH MOVING (regions x0,y0,x1,y1)\n"
                     "       picture_check --same FIRST.png SECOND.png [REGION]\n");
        return 2;
    }
    Picture first, second;
    if (!Read(argv[1], first) || !Read(argv[2], second)) {
        std::fprintf(stderr, "picture_check: %s or %s is not a readable PNG\n", argv[1], argv[2]);
        return 2;
    }
    if (first.width != second.width || first.height != second.height)
        return Fail("the pictures differ in size");
    const size_t colours[2] = {Colours(first), Colours(second)};
    double skyMean[3], meshMean[3];
    Mean(first, sky, skyMean);
    Mean(first, mesh, meshMean);
    const double apart = std::fabs(skyMean[0] - meshMean[0]) + std::fabs(skyMean[1] - meshMean[1]) +
                         std::fabs(skyMean[2] - meshMean[2]);
    const uint32_t changed = Changed(first, second, moving);
    std::printf("picture_check: %ux%u, %zu and %zu colours, sky (%.0f %.0f %.0f) mesh (%.0f %.0f %.0f), %u pixels "
                "moved\n",
                first.width, first.height, colours[0], colours[1], skyMean[0], skyMean[1], skyMean[2], meshMean[0],
                meshMean[1], meshMean[2], changed);
    if (colours[0] < 2 || colours[1] < 2)
        return Fail("a picture is one colour");
    if (apart < 24.0)
        return Fail("the sky region looks like the mesh region");
    if (checkMoving && changed < 16)
        return Fail("nothing moved between the pictures");
    std::printf("picture_check: PASS\n");
    return 0;
}
