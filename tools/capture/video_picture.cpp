// What the video sends ffmpeg: the pictures at the machine's own resolution
// as small colour-mapped TGA images, in an IVF stream that gives each its
// retrace, and the filter that enlarges them. Enlarging in ffmpeg keeps the
// pipe small (a quarter of a megabyte a picture instead of 3.7 MB at
// 1280x960), and a picture that repeats the one before is not sent at all:
// about four retraces in ten, which neither the scaler nor the encoder see.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "capture.h"

namespace {

void Put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}
void Put64(std::uint8_t* at, std::uint64_t v) {
    Put32(at, static_cast<std::uint32_t>(v));
    Put32(at + 4, static_cast<std::uint32_t>(v >> 32));
}

constexpr int IvfFrameHeaderBytes = 12;  // size, then the time in retraces
constexpr int TgaHeaderBytes = 18;
constexpr int TgaMapBytes = 256 * 3;

// An IVF frame header and a TGA header (colour-mapped, uncompressed, rows
// top-down) with room for the 256 colours (blue, green, red) and the pixels.
std::uint8_t* BeginPicture(std::int64_t retrace, int width, int height, std::vector<std::uint8_t>& out) {
    const std::size_t imageBytes = TgaHeaderBytes + TgaMapBytes + std::size_t(width) * std::size_t(height);
    out.assign(IvfFrameHeaderBytes + imageBytes, 0);
    Put32(out.data(), static_cast<std::uint32_t>(imageBytes));
    Put64(out.data() + 4, static_cast<std::uint64_t>(retrace));
    std::uint8_t* tga = out.data() + IvfFrameHeaderBytes;
    tga[1] = 1;  // a colour map
    tga[2] = 1;  // colour-mapped pixels
    Put16(tga + 5, 256);
    tga[7] = 24;  // bits per map entry
    Put16(tga + 12, static_cast<std::uint32_t>(width));
    Put16(tga + 14, static_cast<std::uint32_t>(height));
    tga[16] = 8;     // bits per pixel
    tga[17] = 0x20;  // the first row is the top one
    return tga + TgaHeaderBytes;
}

void PutColour(std::uint8_t* map, int index, std::uint32_t argb) {
    std::uint8_t* entry = map + index * 3;
    entry[0] = static_cast<std::uint8_t>(argb);
    entry[1] = static_cast<std::uint8_t>(argb >> 8);
    entry[2] = static_cast<std::uint8_t>(argb >> 16);
}

}  // namespace

void VideoStreamHeader(std::int64_t retraces, std::vector<std::uint8_t>& out) {
    out.assign(32, 0);
    std::memcpy(out.data(), "DKIF", 4);
    Put16(out.data() + 6, 32);
    std::memcpy(out.data() + 8, "tga ", 4);
    Put16(out.data() + 12, TextPixelWidth);
    Put16(out.data() + 14, TextPixelHeight);
    // Time in retraces: 25.175 MHz over 800 x 449 dots a retrace.
    Put32(out.data() + 16, 25175000);
    Put32(out.data() + 20, 359200);
    Put32(out.data() + 24, static_cast<std::uint32_t>(retraces));
}

bool VideoPicture::Take(std::int64_t retrace, bool always, std::vector<std::uint8_t>& out) {
    // Taken at every picture, whatever the mode, so that it knows a return
    // to mode 0x13 from what the video last showed.
    const bool changed = shown_.Take(retrace);
    if (Video.mode == VideoGraphics) {
        if (!changed && !always) return false;
        text_.drawnCells.clear();  // a text picture after this is drawn whole
        // Doubled both ways: both kinds of picture then have 400 rows and are
        // enlarged about alike, so one filter width suits them both.
        constexpr int Width = ScreenWidth * 2, Height = ScreenHeight * 2;
        std::uint8_t* map = BeginPicture(retrace, Width, Height, out);
        for (int i = 0; i < 256; ++i) {
            std::uint8_t* entry = map + i * 3;
            entry[0] = Dac6To8(Video.dac[i * 3 + 2]);
            entry[1] = Dac6To8(Video.dac[i * 3 + 1]);
            entry[2] = Dac6To8(Video.dac[i * 3]);
        }
        std::uint8_t* row = map + TgaMapBytes;
        for (int y = 0; y < ScreenHeight; ++y) {
            const std::uint8_t* in = GraphicsScreen + y * ScreenWidth;
            for (int x = 0; x < ScreenWidth; ++x) row[2 * x] = row[2 * x + 1] = in[x];
            std::memcpy(row + Width, row, Width);
            row += 2 * Width;
        }
        return true;
    }
    // The text picture is redrawn where its cells changed, and says whether
    // any did (a blink's phase can move on and show nothing new).
    RenderDisplay(retrace, text_);
    if (text_.changes.empty() && !always) return false;
    std::uint8_t* map = BeginPicture(retrace, text_.width, text_.height, out);
    // The text modes show the 16 text colours only; anything else would get
    // an entry of its own after them.
    std::uint32_t colours[256];
    int count = 16;
    for (int i = 0; i < 16; ++i) {
        colours[i] = TextColours[i] & 0xFFFFFFu;
        PutColour(map, i, colours[i]);
    }
    std::uint8_t* pixel = map + TgaMapBytes;
    std::uint32_t lastColour = colours[0];
    std::uint8_t lastIndex = 0;
    for (const std::uint32_t argb : text_.argb) {
        const std::uint32_t colour = argb & 0xFFFFFFu;
        if (colour != lastColour) {
            const std::uint32_t* found = std::find(colours, colours + count, colour);
            if (found == colours + count) {
                if (count == 256) throw std::logic_error("a text picture of more than 256 colours");
                PutColour(map, count, colour);
                colours[count++] = colour;
            }
            lastColour = colour;
            lastIndex = static_cast<std::uint8_t>(found - colours);
        }
        *pixel++ = lastIndex;
    }
    return true;
}

std::string VideoScaleFilter(int width, int height) {
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    // Exactly the sharp enlargement: nearest by whole factors to at least
    // the target, then each output pixel the average of the area it covers.
    const std::string exact = "format=rgb24,scale=w='iw*ceil(" + std::to_string(width) + "/iw)':h='ih*ceil(" +
                              std::to_string(height) + "/ih)':flags=neighbor,scale=" + size + ":flags=area";
    // Both passes over a picture larger than the video cost several times
    // one pass. So where every picture grows, one pass with a narrow
    // Gaussian does it: each output pixel takes its nearest source pixel,
    // and only those that lie on a pixel edge mix the two beside it, by
    // about how far the edge lies from their centre. Its width follows the
    // enlargement; 10 at 2.4 times measured closest to the exact result
    // (over 40 dB for every scene at 1280x960). Much narrower widths make
    // the scaler misplace edges, so very large videos take the exact way.
    const double factor = height / double(TextPixelHeight);
    const double sharpness = 10.0 * (factor / 2.4) * (factor / 2.4);
    const bool onePass = width >= TextPixelWidth && height >= TextPixelHeight && sharpness <= 25.0;
    char gauss[96];
    std::snprintf(gauss, sizeof gauss, "scale=%s:flags=gauss+accurate_rnd+bitexact:param0=%.3f", size.c_str(),
                  sharpness);
    return (onePass ? std::string(gauss) : exact + "+accurate_rnd+bitexact") + ",format=yuv420p";
}
