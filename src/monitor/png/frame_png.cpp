// libpng for the encoding; the filters and strategy suit each kind of screen.
#include "monitor/png/frame_png.h"

#include <png.h>
#include <zlib.h>

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "files/atomic_file.h"
#include "monitor/display.h"

namespace {

struct PngImage {
    int width;
    int height;
    int colourType;  // PNG_COLOR_TYPE_PALETTE or PNG_COLOR_TYPE_RGB
    png_bytep* rows;
    const png_color* palette;  // 256 entries for a palettised image
};

// zlib's state is a few hundred kilobytes, allocated and freed for every
// image. Freed to the system, each such block costs every other thread of
// the process a TLB flush; kept here for the next image, it costs nothing.
struct BlockCache {
    struct Block {
        png_alloc_size_t size;
        void* memory;
    };
    std::vector<Block> free;
    ~BlockCache();
};
// A header before each block keeps its size for the free.
constexpr std::size_t HeaderBytes = sizeof(std::max_align_t);
BlockCache::~BlockCache() {
    for (const Block& b : free) std::free(static_cast<unsigned char*>(b.memory) - HeaderBytes);
}
thread_local BlockCache blockCache;

png_voidp PngAllocate(png_structp, png_alloc_size_t size) {
    std::vector<BlockCache::Block>& free = blockCache.free;
    for (std::size_t k = 0; k < free.size(); ++k)
        if (free[k].size == size) {
            void* memory = free[k].memory;
            free[k] = free.back();
            free.pop_back();
            return memory;
        }
    auto* block = static_cast<png_alloc_size_t*>(std::malloc(size + HeaderBytes));
    if (!block) return nullptr;
    *block = size;
    return reinterpret_cast<unsigned char*>(block) + HeaderBytes;
}

void PngFree(png_structp, png_voidp memory) {
    if (!memory) return;
    void* block = static_cast<unsigned char*>(memory) - HeaderBytes;
    std::vector<BlockCache::Block>& free = blockCache.free;
    if (free.size() < 32) {
        free.push_back({*static_cast<png_alloc_size_t*>(block), memory});
        return;
    }
    std::free(block);
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    // No exception may cross libpng's frames.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// libpng reports errors by longjmp, so nothing in this frame has a destructor.
bool EncodePng(const PngImage& image, std::vector<std::uint8_t>& out) {
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, PngAllocate, PngFree);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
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
    if (image.colourType == PNG_COLOR_TYPE_RGB) {
        // Rows of 0xAARRGGBB words; the file gets R, G, B.
        if constexpr (std::endian::native == std::endian::little) {
            png_set_bgr(png);
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        } else {
            png_set_filler(png, 0, PNG_FILLER_BEFORE);
        }
    }
    png_write_image(png, image.rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void FourThreePixelsPerUnit(int width, int height, unsigned& across, unsigned& down) {
    // A pixel is 4 / width of the picture wide and 3 / height tall.
    const long long a = 3LL * width, d = 4LL * height;
    const long long g = std::gcd(a, d);
    across = g > 0 ? static_cast<unsigned>(a / g) : 1;
    down = g > 0 ? static_cast<unsigned>(d / g) : 1;
}

void EncodeFramePng(const FrameSnapshot& frame, std::vector<std::uint8_t>& png) {
    std::vector<png_bytep> rows;
    png_color palette[256];
    const int channels = frame.palettised ? 1 : 4;
    // libpng takes non-const rows, but only reads them when writing.
    auto* pixels = const_cast<std::uint8_t*>(frame.pixels.data());
    for (int y = 0; y < frame.height; ++y) rows.push_back(pixels + std::size_t(y) * frame.width * channels);
    for (int i = 0; i < 256; ++i)
        palette[i] = png_color{Dac6To8(frame.dac[i * 3]), Dac6To8(frame.dac[i * 3 + 1]), Dac6To8(frame.dac[i * 3 + 2])};
    const PngImage image{frame.width, frame.height, frame.palettised ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                         rows.data(), palette};
    png.clear();
    if (!EncodePng(image, png))
        throw std::runtime_error("cannot encode the PNG of retrace " + std::to_string(frame.retrace));
}

bool RepaintPng(std::vector<std::uint8_t>& png, const Palette& dac) {
    // The signature, then IHDR (4 length, 4 type, 13 data, 4 CRC), then PLTE.
    constexpr std::size_t Plte = 8 + 25;
    constexpr std::size_t Entries = 256 * 3;
    static constexpr std::uint8_t Header[8] = {0, 0, Entries >> 8, Entries & 0xFF, 'P', 'L', 'T', 'E'};
    if (png.size() < Plte + 8 + Entries + 4 || std::memcmp(png.data() + Plte, Header, 8) != 0) return false;
    std::uint8_t* entries = png.data() + Plte + 8;
    for (std::size_t i = 0; i < Entries; ++i) entries[i] = Dac6To8(dac[i]);
    const uLong crc = crc32(crc32(0, png.data() + Plte + 4, 4), entries, Entries);
    for (int k = 0; k < 4; ++k) entries[Entries + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    return true;
}

void WriteFramePng(const std::filesystem::path& path, const FrameSnapshot& frame) {
    std::vector<std::uint8_t> png;
    EncodeFramePng(frame, png);
    WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

void WriteFramePng(const std::filesystem::path& path, std::int64_t retrace) {
    FrameSnapshot frame;
    TakeSnapshot(retrace, false, frame);
    WriteFramePng(path, frame);
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    // Plain system calls: thousands of frames a second, each written whole.
    WriteFileAtomically(path, bytes);
}
