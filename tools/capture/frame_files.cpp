// One retrace of the machine as files: a PNG as the monitor shows it, and the
// raw state (mode, DAC, screen memory) as the program left it.
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "capture.h"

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

std::string FrameFileName(std::int64_t retrace, std::string_view extension) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.", static_cast<long long>(retrace));
    return std::string(name).append(extension);
}

int ScreenMemoryBytes(std::uint8_t mode) {
    switch (mode) {
        case VideoGraphics: return ScreenBytes;
        case VideoText50: return TextColumns * 50 * 2;
        default: return TextColumns * 25 * 2;
    }
}

void TakeSnapshot(std::int64_t retrace, bool withRaw, FrameSnapshot& out) {
    out.retrace = retrace;
    out.palettised = Video.mode == VideoGraphics;
    if (out.palettised) {
        out.width = ScreenWidth;
        out.height = ScreenHeight;
        out.dac = Video.dac;
        out.pixels.assign(GraphicsScreen, GraphicsScreen + ScreenBytes);
    } else {
        thread_local DisplayImage shown;  // kept: a capture takes thousands of frames
        RenderDisplay(retrace, shown);
        out.width = shown.width;
        out.height = shown.height;
        out.pixels.resize(shown.argb.size() * 3);
        for (std::size_t k = 0; k < shown.argb.size(); ++k) {
            out.pixels[k * 3] = static_cast<std::uint8_t>(shown.argb[k] >> 16);
            out.pixels[k * 3 + 1] = static_cast<std::uint8_t>(shown.argb[k] >> 8);
            out.pixels[k * 3 + 2] = static_cast<std::uint8_t>(shown.argb[k]);
        }
    }
    out.raw.clear();
    if (withRaw) {
        const std::uint8_t* memory = Video.mode == VideoGraphics ? GraphicsScreen : TextScreen;
        out.raw.push_back(Video.mode);
        out.raw.insert(out.raw.end(), Video.dac.begin(), Video.dac.end());
        out.raw.insert(out.raw.end(), memory, memory + ScreenMemoryBytes(Video.mode));
    }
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

void WriteFrameRaw(const std::filesystem::path& path, const FrameSnapshot& frame) {
    WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(frame.raw.data()), frame.raw.size()));
}

void WriteFramePng(const std::filesystem::path& path, std::int64_t retrace) {
    FrameSnapshot frame;
    TakeSnapshot(retrace, false, frame);
    WriteFramePng(path, frame);
}

void WriteFrameRaw(const std::filesystem::path& path) {
    FrameSnapshot frame;
    TakeSnapshot(0, true, frame);
    WriteFrameRaw(path, frame);
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view text) {
    std::FILE* file = OpenForWriting(path);
    CloseWritten(file, path, std::fwrite(text.data(), 1, text.size(), file) == text.size());
}
