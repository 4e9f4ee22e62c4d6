// make-icons: the application icons, cut from one frame of the demo as
// tmt-capture writes it (320x200, palettised). The head's bounding box above
// the caption is found in the frame, squared as the monitor shows it (a pixel
// 1.2 times as tall as wide), and averaged down to each icon size on a black
// tile with rounded corners, the screen it was shown on.
//
//   make-icons FRAME.png OUTDIR    writes OUTDIR/NxN/apps/tmt-preview.png
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/atomic_file.h"

namespace {

constexpr int Sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The captions start at row 180; what is above them is the head.
constexpr int PictureRows = 176;
constexpr double PixelAspect = 1.2;  // 320x200 shown at 4:3

struct Image {
    int width = 0, height = 0;
    std::vector<float> rgb;  // linear light, 3 per pixel
};

float ToLinear(int v) {
    const float c = v / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

int FromLinear(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(s * 255));
}

Image ReadPng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        throw std::runtime_error("cannot read " + path + " as PNG");
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_palette_to_rgb(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    Image image;
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    image.rgb.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < image.width * 3; ++x) image.rgb.push_back(ToLinear(row[x]));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return image;
}

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Encoded in memory, then written whole: an icon is never left half-made.
void WritePng(const std::filesystem::path& path, int size, const std::vector<unsigned char>& rgba) {
    std::vector<unsigned char> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot encode " + path.string());
    }
    png_set_write_fn(png, &bytes, AppendPng, nullptr);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * size * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct Box {
    double x0, y0, x1, y1;  // in source pixels
};

// The lit pixels above the captions, grown to a square on the monitor and
// given a margin; the tile may reach past the frame, where it is black.
Box HeadSquare(const Image& frame) {
    int left = frame.width, right = -1, top = PictureRows, bottom = -1;
    for (int y = 0; y < std::min(PictureRows, frame.height); ++y)
        for (int x = 0; x < frame.width; ++x) {
            const float* p = &frame.rgb[(static_cast<std::size_t>(y) * frame.width + x) * 3];
            if (p[0] + p[1] + p[2] == 0) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right < 0) throw std::runtime_error("the frame shows nothing above its captions");
    const double cx = (left + right + 1) / 2.0, cy = (top + bottom + 1) / 2.0;
    // Side in monitor units, where a column is 1 and a row is PixelAspect.
    const double side = 1.08 * std::max<double>(right + 1 - left, (bottom + 1 - top) * PixelAspect);
    return {cx - side / 2, cy - side / PixelAspect / 2, cx + side / 2, cy + side / PixelAspect / 2};
}

// Average of the source over [a, b) x [c, d); black outside the frame and
// where the captions are.
void Average(const Image& frame, double a, double b, double c, double d, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    for (int y = static_cast<int>(std::floor(c)); y < d; ++y) {
        const double wy = std::min<double>(y + 1, d) - std::max<double>(y, c);
        if (y < 0 || y >= std::min(PictureRows, frame.height) || wy <= 0) continue;
        for (int x = static_cast<int>(std::floor(a)); x < b; ++x) {
            const double wx = std::min<double>(x + 1, b) - std::max<double>(x, a);
            if (x < 0 || x >= frame.width || wx <= 0) continue;
            const float* p = &frame.rgb[(static_cast<std::size_t>(y) * frame.width + x) * 3];
            for (int k = 0; k < 3; ++k) out[k] += static_cast<float>(wx * wy) * p[k];
        }
    }
    const float area = static_cast<float>((b - a) * (d - c));
    for (int k = 0; k < 3; ++k) out[k] /= area;
}

// Coverage of a pixel by the rounded tile, sampled 4x4 for a smooth edge.
float TileCoverage(int size, int x, int y) {
    const double radius = size * 0.16;
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
            const double dx = std::max({radius - px, px - (size - radius), 0.0});
            const double dy = std::max({radius - py, py - (size - radius), 0.0});
            inside += dx * dx + dy * dy <= radius * radius;
        }
    return inside / 16.0f;
}

std::vector<unsigned char> MakeIcon(const Image& frame, const Box& box, int size) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4);
    const double sx = (box.x1 - box.x0) / size, sy = (box.y1 - box.y0) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float c[3];
            Average(frame, box.x0 + x * sx, box.x0 + (x + 1) * sx, box.y0 + y * sy, box.y0 + (y + 1) * sy, c);
            unsigned char* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(FromLinear(c[k]));
            p[3] = static_cast<unsigned char>(std::lround(TileCoverage(size, x, y) * 255));
        }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    // With sizes (e.g. 32,192,512), only those: the page's favicon and its
    // manifest's icons, which a web build cannot cut for itself.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make-icons FRAME.png OUTDIR [SIZE,SIZE...]\n");
        return 2;
    }
    std::vector<int> sizes(std::begin(Sizes), std::end(Sizes));
    if (argc == 4) {
        sizes.clear();
        for (const char* p = argv[3]; *p;) {
            char* end = nullptr;
            const long size = std::strtol(p, &end, 10);
            if (end == p || size < 16 || size > 1024 || (*end != ',' && *end != '\0')) {
                std::fprintf(stderr, "make-icons: %s: sizes are whole numbers from 16 to 1024, split by commas\n",
                             argv[3]);
                return 2;
            }
            sizes.push_back(static_cast<int>(size));
            p = *end ? end + 1 : end;
        }
    }
    try {
        const Image frame = ReadPng(argv[1]);
        const Box box = HeadSquare(frame);
        for (int size : sizes) {
            const std::filesystem::path dir =
                std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
            std::filesystem::create_directories(dir);
            WritePng(dir / "tmt-preview.png", size, MakeIcon(frame, box, size));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-icons: %s\n", error.what());
        return 1;
    }
    return 0;
}
