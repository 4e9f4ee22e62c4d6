// libpng for the encoding; the filters and strategy suit each kind of screen.
#include "host/png/frame_png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "host/display.h"

namespace {

struct PngImage {
    int width;
    int height;
    int colourType;  // PNG_COLOR_TYPE_PALETTE or PNG_COLOR_TYPE_RGB
    png_bytep* rows;
    const png_color* palette;  // 256 entries for a palettised image
};

// libpng reports errors by longjmp, so nothing in this frame has a destructor.
bool EncodePng(std::FILE* file, const PngImage& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 image.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The pixel aspect only (no physical size): viewers that honour it show the picture at 4:3.
    unsigned across = 1, down = 1;
    FourThreePixelsPerUnit(image.width, image.height, across, down);
    png_set_pHYs(png, info, across, down, PNG_RESOLUTION_UNKNOWN);
    if (image.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, image.palette, 256);
        // Prediction filters only blur palette indices; deflate does better on them raw.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    } else {
        // A text screen repeats each cell's scan lines down the rows of the
        // cell: Up turns those into zero runs, and run-length matching finds
        // them at a fraction of the cost of a full deflate search.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_strategy(png, Z_RLE);
    }
    png_write_info(png, info);
    png_write_image(png, image.rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

[[noreturn]] void CannotWrite(const std::filesystem::path& path, int error) {
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
}

std::FILE* OpenForWriting(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) CannotWrite(path, errno);
    errno = 0;
    return file;
}

void CloseWritten(std::FILE* file, const std::filesystem::path& path, bool ok) {
    int error = ok ? 0 : (errno ? errno : EIO);
    if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    if (error != 0) {
        std::error_code ec;
        std::filesystem::remove(path, ec);  // no half-written file left behind
        CannotWrite(path, error);
    }
}

}  // namespace

void FourThreePixelsPerUnit(int width, int height, unsigned& across, unsigned& down) {
    // A pixel is 4 / width of the picture wide and 3 / height tall.
    const long long a = 3LL * width, d = 4LL * height;
    const long long g = std::gcd(a, d);
    across = g > 0 ? static_cast<unsigned>(a / g) : 1;
    down = g > 0 ? static_cast<unsigned>(d / g) : 1;
}

void WriteFramePng(const std::filesystem::path& path, const FrameSnapshot& frame) {
    std::vector<png_bytep> rows;
    png_color palette[256];
    const int channels = frame.palettised ? 1 : 3;
    // libpng takes non-const rows, but only reads them when writing.
    auto* pixels = const_cast<std::uint8_t*>(frame.pixels.data());
    for (int y = 0; y < frame.height; ++y) rows.push_back(pixels + std::size_t(y) * frame.width * channels);
    for (int i = 0; i < 256; ++i)
        palette[i] = png_color{Dac6To8(frame.dac[i * 3]), Dac6To8(frame.dac[i * 3 + 1]), Dac6To8(frame.dac[i * 3 + 2])};
    const PngImage image{frame.width, frame.height, frame.palettised ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                         rows.data(), palette};
    std::FILE* file = OpenForWriting(path);
    CloseWritten(file, path, EncodePng(file, image));
}

void WriteFramePng(const std::filesystem::path& path, std::int64_t retrace) {
    FrameSnapshot frame;
    TakeSnapshot(retrace, false, frame);
    WriteFramePng(path, frame);
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::FILE* file = OpenForWriting(path);
    CloseWritten(file, path, std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
}
