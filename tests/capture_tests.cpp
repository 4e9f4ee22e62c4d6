// tmt-capture: options, the files it writes read back against the machine,
// determinism, the video scaler and the ffmpeg path.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "capture.h"
#include "demo/demo.h"
#include "machine_fixture.h"
#include "music/music.h"
#include "speaker/speaker_synth.h"

namespace {

namespace fs = std::filesystem;

// A directory of its own for each test and process (builds may test side by
// side), removed when the test ends.
class TempDir {
public:
    // The process id keeps two test programs apart and the name keeps two tests of one program
    // apart. The directory is emptied first, because a run that was killed may have left files
    // behind under the same id.
    explicit TempDir(const std::string& name)
        : path_(fs::path(::testing::TempDir()) / ("tmt-capture-" + std::to_string(getpid()) + "-" + name)) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Removal goes through the error_code overload, so a failure here throws nothing out of a
    // destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // One object owns the directory; a copy's destructor would delete it while the other still
    // used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const fs::path& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }
    std::string string() const { return path_.string(); }

private:
    fs::path path_;
};

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, so a comparison with expected contents fails without a separate check for existence.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The -1 defaults are values libpng doesn't report, so a field that was never filled can't pass
// for a real colour type or density unit.
struct PngFile {
    int width = 0, height = 0, colourType = -1;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> pixels;  // rows of width * channels bytes
    png_uint_32 across = 0, down = 0;  // pHYs, 0 without one
    int unit = -1;
};

// libpng's errors arrive by longjmp: only plain locals in this frame.
bool ReadPng(const char* path, PngFile& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in one of the libpng calls below jumps back to this line with a nonzero value, and
    // the branch frees the reader and closes the file. The vectors being filled belong to the
    // caller's PngFile, so the jump skips no destructor of theirs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.colourType = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    // The palette pointer refers to memory owned by the info struct, so the entries are copied out
    // before the struct is destroyed. A picture without a palette leaves out.palette empty.
    if (png_get_PLTE(png, info, &palette, &entries)) out.palette.assign(palette, palette + entries);
    png_get_pHYs(png, info, &out.across, &out.down, &out.unit);
    // No transformation is asked of libpng, so the row size is that of the stored format: 320
    // bytes for a 320-pixel row of 8-bit indices, 2160 for a 720-pixel row of 8-bit RGB.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    out.pixels.resize(rowBytes * out.height);
    for (int y = 0; y < out.height; ++y) png_read_row(png, out.pixels.data() + y * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// What the machine held at one retrace.
struct MachineSnapshot {
    std::uint8_t mode;
    Palette dac;
    std::vector<std::uint8_t> memory;
    DisplayImage shown;
};

// The mode, DAC and screen memory are copied as they stand at the call, so it must come before the
// machine moves on. The retrace number only goes to RenderDisplay, where it decides the blink
// phase of the picture.
MachineSnapshot Snapshot(std::int64_t retrace) {
    MachineSnapshot s{Video.mode, Video.dac, {}, {}};
    // The two kinds of mode keep their picture in different memory, and the number of bytes copied
    // follows the mode as well.
    const std::uint8_t* memory = Video.mode == VideoGraphics ? GraphicsScreen : TextScreen;
    s.memory.assign(memory, memory + ScreenMemoryBytes(Video.mode));
    RenderDisplay(retrace, s.shown);
    return s;
}

// The PNG shows exactly the snapshot: palette and indices in mode 0x13,
// the rendered pixels in the text modes.
void ExpectPngShows(const fs::path& path, const MachineSnapshot& s) {
    // The ASSERT macros here return from this helper only; the calling test goes on to its next
    // check.
    PngFile png;
    ASSERT_TRUE(ReadPng(path.c_str(), png)) << path;
    ASSERT_EQ(png.width, s.shown.width) << path;
    ASSERT_EQ(png.height, s.shown.height) << path;
    // Shown at 4:3: a pixel of 320x200 is 6:5 as tall as wide, of 720x400 27:20.
    const bool graphics = s.mode == VideoGraphics;
    // The density counts pixels per unit of length, so the larger number belongs to the direction
    // with the narrower pixels. For 320x200, 320 / 6 to 200 / 5 is 53.3 to 40, which is 4:3; for
    // 720x400, 720 / 27 to 400 / 20 is 26.7 to 20, the same shape.
    EXPECT_EQ((std::vector<png_uint_32>{png.across, png.down}),
              (std::vector<png_uint_32>{graphics ? 6u : 27u, graphics ? 5u : 20u}))
        << path;
    EXPECT_EQ(png.unit, PNG_RESOLUTION_UNKNOWN) << path;
    if (s.mode == VideoGraphics) {
        ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE) << path;
        ASSERT_EQ(png.palette.size(), 256u) << path;
        // The DAC holds 6-bit components and the PNG 8-bit ones, so each expected value passes
        // through Dac6To8 first.
        for (int i = 0; i < 256; ++i) {
            const png_color c = png.palette[i];
            ASSERT_EQ((std::vector<int>{c.red, c.green, c.blue}),
                      (std::vector<int>{Dac6To8(s.dac[i * 3]), Dac6To8(s.dac[i * 3 + 1]), Dac6To8(s.dac[i * 3 + 2])}))
                << path << " entry " << i;
        }
        // Mode 0x13 memory is one index per pixel with no padding between rows, so it compares
        // directly with the 64000 bytes decoded from the file.
        EXPECT_EQ(png.pixels, s.memory) << path;
    } else {
        ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_RGB) << path;
        std::vector<std::uint8_t> rgb;
        // Each rendered pixel is 0xAARRGGBB; the alpha byte is dropped and the rest is laid out in
        // the PNG's red, green, blue order.
        for (std::uint32_t p : s.shown.argb)
            rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
        EXPECT_EQ(png.pixels, rgb) << path;
    }
}

// The raw layout is one mode byte, the 768 DAC bytes, then the screen memory, with no header or
// padding. A graphics frame is therefore 1 + 768 + 64000 = 64769 bytes.
void ExpectRawHolds(const fs::path& path, const MachineSnapshot& s) {
    std::string expected(1, static_cast<char>(s.mode));
    expected.append(s.dac.begin(), s.dac.end());
    expected.append(s.memory.begin(), s.memory.end());
    EXPECT_EQ(ReadAll(path), expected) << path;
}

// Replaces PATH for the whole process until the end of the scope. Declare it after the TempDir it
// points to, so that PATH is put back before that directory is removed.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// An empty exitCode means the command line was accepted and the run may start. Otherwise it is the
// code to exit with: 0 after --help or --version, 2 for a bad option.
struct ParseOutcome {
    std::optional<int> exitCode;
    std::string out, err;
    CaptureOptions options;
};

// The caller lists only the options; the program name is put in front here, since argv[0] is not
// an option. Both output streams are captured, so a test can tell help text from an error message.
ParseOutcome Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tmt-capture");
    ParseOutcome r;
    std::ostringstream out, err;
    r.exitCode = ParseCommandLine(static_cast<int>(args.size()), args.data(), r.options, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Writes a stub script, with the execute bits set or left out as the flag says. The temporary
// stream is destroyed at the end of its statement, so the file is written and closed before chmod
// runs.
void MakeExecutable(const fs::path& path, bool executable) {
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), executable ? 0755 : 0644);
}

// --- options -------------------------------------------------------------------

TEST(CaptureOptions, BadOptionsEndInOneLineNamingTheOption) {
    const TempDir bin("fake-ffmpeg");
    MakeExecutable(bin / "ffmpeg", true);
    const ScopedPath path(bin.string());
    // Each row has one mistake and the option that the message must name. Among the less obvious
    // ones: the frame range starts at 1, an odd video width is refused, and the hour needs two
    // digits. An option that only modifies another, such as --every or --video-size, is refused
    // without it.
    const struct Case {
        std::vector<const char*> args;
        const char* named;
    } cases[] = {
        {{"--frames", "5:2"}, "--frames"},
        {{"--frames", "0:3"}, "--frames"},
        {{"--frames", "7"}, "--frames"},
        {{"--frames", "1:x"}, "--frames"},
        {{"--frames", "-1:4"}, "--frames"},
        {{"--frames", "1:2:3"}, "--frames"},
        {{"--frames", "1:99999999999"}, "--frames"},
        {{"--frames", "1:9", "--every", "0"}, "--every"},
        {{"--frames", "1:9", "--every", "-2"}, "--every"},
        {{"--frames", "1:9", "--every", "2x"}, "--every"},
        {{"--every", "2"}, "--every"},  // an every without a range is a mistake
        {{"--raw"}, "--raw"},
        {{"--time-of-day", "24:00:00"}, "--time-of-day"},
        {{"--time-of-day", "12:60:00"}, "--time-of-day"},
        {{"--time-of-day", "12:00:60"}, "--time-of-day"},
        {{"--time-of-day", "12:00"}, "--time-of-day"},
        {{"--time-of-day", "1:02:03"}, "--time-of-day"},
        {{"--time-of-day", "12-00-00"}, "--time-of-day"},
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--video", "demo.avi"}, "--video"},
        {{"--video", "demo"}, "--video"},
        {{"--video", "d.mp4", "--video-size", "1279x960"}, "--video-size"},
        {{"--video", "d.mp4", "--video-size", "0x960"}, "--video-size"},
        {{"--video", "d.mp4", "--video-size", "1280x"}, "--video-size"},
        {{"--video", "d.mp4", "--video-size", "1280*960"}, "--video-size"},
        {{"--video-size", "640x480"}, "--video-size"},
        {{"--frames", "1:9", "--scale", "0"}, "--scale"},
        {{"--frames", "1:9", "--scale", "9"}, "--scale"},
        {{"--frames", "1:9", "--scale", "2x"}, "--scale"},
        {{"--scale", "2"}, "--scale"},  // frames to scale are needed
    };
    for (const Case& c : cases) {
        const ParseOutcome r = Parse(c.args);
        const std::string label = c.args[0] + std::string(" ") + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.exitCode, std::optional<int>(2)) << label;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << label << ": " << r.err;
        // One newline means one line of message: an error must not bring the usage text or a
        // second complaint with it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << label << ": " << r.err;
    }
}

TEST(CaptureOptions, GoodCommandLinesFillTheOptions) {
    const TempDir bin("fake-ffmpeg-2");
    MakeExecutable(bin / "ffmpeg", true);
    const ScopedPath path(bin.string());

    // An empty command line is valid and leaves the optional parts unset.
    const ParseOutcome defaults = Parse({});
    EXPECT_FALSE(defaults.exitCode);
    EXPECT_EQ(defaults.options.outDir, "capture");
    EXPECT_FALSE(defaults.options.frames);
    EXPECT_FALSE(defaults.options.timeOfDay);
    EXPECT_TRUE(defaults.options.video.empty());

    // The video name begins with a dash and has its extension in capitals: it must be taken as the
    // value of --video, and the extension must match whatever its case.
    const ParseOutcome all = Parse({"--out", "shots", "--frames", "10:20", "--every", "5", "--raw", "--wav", "--video",
                                    "-x.WEBM", "--video-size", "640x480", "--time-of-day", "23:59:07", "--quiet"});
    ASSERT_FALSE(all.exitCode) << all.err;
    const CaptureOptions& o = all.options;
    EXPECT_EQ(o.outDir, "shots");
    ASSERT_TRUE(o.frames);
    EXPECT_EQ(o.frames->first, 10);
    EXPECT_EQ(o.frames->last, 20);
    EXPECT_EQ(o.every, 5);
    EXPECT_TRUE(o.raw && o.wav && o.quiet);
    EXPECT_EQ(o.video, "-x.WEBM");
    EXPECT_EQ(o.videoWidth, 640);
    EXPECT_EQ(o.videoHeight, 480);
    ASSERT_TRUE(o.timeOfDay);
    EXPECT_EQ((std::vector<int>{o.timeOfDay->hour, o.timeOfDay->minute, o.timeOfDay->second}),
              (std::vector<int>{23, 59, 7}));
    // The parser looks ffmpeg up on PATH itself and stores the full path, so the stub's own
    // location must come back.
    EXPECT_EQ(o.ffmpeg, bin / "ffmpeg");

    // Zero can stand for no enlargement because a typed --scale 0 is refused, so the two cases
    // can't be confused.
    EXPECT_EQ(defaults.options.scale, 0);
    EXPECT_EQ(Parse({"--frames", "1:2", "--scale", "3"}).options.scale, 3);

    // Both ends of the range are included, so 1:1 is one frame and not an empty range.
    const ParseOutcome single = Parse({"--frames", "1:1"});
    ASSERT_TRUE(single.options.frames);
    EXPECT_EQ(single.options.frames->last, 1);

    // Both flags end the run with success, so their text belongs on the output stream and the
    // error stream stays empty.
    for (const char* flag : {"--version", "--help"}) {
        const ParseOutcome r = Parse({flag});
        EXPECT_EQ(r.exitCode, std::optional<int>(0)) << flag;
        EXPECT_NE(r.out.find("tmt-capture"), std::string::npos) << flag;
        EXPECT_TRUE(r.err.empty()) << flag;
    }
}

TEST(CaptureOptions, VideoWithoutFfmpegOnPathIsABadOption) {
    const TempDir a("path-a"), b("path-b");
    MakeExecutable(a / "ffmpeg", false);  // present but not executable: not a candidate
    {
        // The narrower scope puts the old PATH back before the second stub is made. FindOnPath
        // below takes its list as an argument and doesn't depend on the environment.
        const ScopedPath path(a.string() + ":" + b.string());
        const ParseOutcome r = Parse({"--video", "demo.mp4"});
        EXPECT_EQ(r.exitCode, std::optional<int>(2));
        EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    MakeExecutable(b / "ffmpeg", true);
    // The search must pass over the file without execute permission in the first directory and go
    // on to the second.
    EXPECT_EQ(FindOnPath("ffmpeg", a.string() + ":" + b.string()), b / "ffmpeg");
    EXPECT_EQ(FindOnPath("ffmpeg", ""), fs::path());  // the current directory has none
}

// --- files ---------------------------------------------------------------------

class CaptureFiles : public MachineTest {
protected:
    // The fixture is built anew for each test while that test is the current one, so the directory
    // takes the running test's name.
    TempDir dir{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(CaptureFiles, FrameFilesHoldTheMachineAtThatRetrace) {
    // The retrace picks the blink phase, and rawBytes is written out by hand as a check
    // independent of ScreenMemoryBytes: 80 * 50 cells of two bytes are 8000, 80 * 25 are 4000. The
    // DAC pattern is taken modulo 64 because a component has 6 bits. Attribute 0x8E has bit 7 set,
    // the blink bit.
    const struct Case {
        const char* name;
        void (*setUp)();
        std::int64_t retrace;
        int rawBytes;
    } cases[] = {
        {"graphics with a faded DAC",
         [] {
             SetVideoMode(VideoGraphics);
             for (int k = 0; k < ScreenBytes; ++k) GraphicsScreen[k] = static_cast<std::uint8_t>(k * 7 + k / 320);
             for (int i = 0; i < 768; ++i) Video.dac[i] = static_cast<std::uint8_t>((i * 5) % 64);
         },
         3, 1 + 768 + 64000},
        {"80x50 with blinking cells, in the hidden phase",
         [] {
             SetVideoMode(VideoText25);
             SetTextMode50();
             for (int k = 0; k < 4000; ++k) {
                 TextScreen[k * 2] = static_cast<std::uint8_t>('A' + k % 26);
                 TextScreen[k * 2 + 1] = static_cast<std::uint8_t>(k % 3 == 0 ? 0x8E : k % 256);
             }
         },
         BlinkFrames + 1, 1 + 768 + 8000},
        {"80x25 after the closing text",
         [] {
             SetVideoMode(VideoText25);
             ConsoleWrite("closing words\n");
         },
         5, 1 + 768 + 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Modes, palette and memory would otherwise carry over from the case before; the setUp
        // functions write only part of the machine's state.
        ResetMachine();
        c.setUp();
        WriteFramePng(dir / "f.png", c.retrace);
        // The raw file takes no retrace number: it holds the memory itself, which is the same in
        // both blink phases.
        WriteFrameRaw(dir / "f.raw");
        const MachineSnapshot s = Snapshot(c.retrace);
        EXPECT_EQ(fs::file_size(dir / "f.raw"), static_cast<std::uintmax_t>(c.rawBytes));
        ExpectPngShows(dir / "f.png", s);
        ExpectRawHolds(dir / "f.raw", s);
    }
    // The blink case means something only if the phase shows.
    ResetMachine();
    cases[1].setUp();
    DisplayImage visible;
    RenderDisplay(0, visible);
    // The same cells are rendered at retrace 0 and at BlinkFrames + 1. If the pictures were equal,
    // the case above would pass even with blinking ignored.
    EXPECT_NE(visible.argb, Snapshot(BlinkFrames + 1).shown.argb);
    // The writer doesn't create directories; a missing one has to surface as an exception and not
    // as a frame silently lost.
    EXPECT_THROW(WriteFramePng(dir / "missing" / "f.png", 1), std::runtime_error);
}

TEST_F(CaptureFiles, EnlargedFramesAreFourThreeWithSquarePixels) {
    ResetMachine();
    SetVideoMode(VideoGraphics);
    // Left half colour 1, right half colour 2: flat areas keep their colours exactly.
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) GraphicsScreen[y * ScreenWidth + x] = x < 160 ? 1 : 2;
    FrameSnapshot frame, enlarged;
    TakeSnapshot(7, false, frame);
    // 320x200 becomes 640x480, so the scale is 2 across but 2.4 down. The pixels come out square,
    // which is why the density expected below is 1:1.
    EnlargeFrame(frame, 640, 480, enlarged);
    WriteFramePng(dir / "big.png", enlarged);
    PngFile png;
    ASSERT_TRUE(ReadPng((dir / "big.png").c_str(), png));
    EXPECT_EQ((std::vector<int>{png.width, png.height, png.colourType}),
              (std::vector<int>{640, 480, PNG_COLOR_TYPE_RGB}));
    EXPECT_EQ((std::vector<png_uint_32>{png.across, png.down}), (std::vector<png_uint_32>{1, 1}));
    const auto pixel = [&](int x, int y) {
        // Rows are 640 * 3 bytes with no padding: pixel (319, 479) starts at byte (479 * 640 +
        // 319) * 3 = 920637.
        const std::uint8_t* p = &png.pixels[(std::size_t(y) * 640 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const auto colour = [&](int i) {
        return std::vector<int>{Dac6To8(Video.dac[i * 3]), Dac6To8(Video.dac[i * 3 + 1]),
                                Dac6To8(Video.dac[i * 3 + 2])};
    };
    // The colours meet between source columns 159 and 160, which is between columns 319 and 320 at
    // twice the width. The samples at 319 and 320 show that the edge is neither shifted nor
    // blended.
    EXPECT_EQ(pixel(0, 0), colour(1));
    EXPECT_EQ(pixel(319, 479), colour(1));
    EXPECT_EQ(pixel(320, 0), colour(2));
    EXPECT_EQ(pixel(639, 240), colour(2));

    unsigned across = 0, down = 0;
    // Each row gives a size and the reduced density that makes it 4:3. For 720x480, 720 / 9 to 480
    // / 8 is 80 to 60; 960x720 is 4:3 already, so its pixels are square.
    for (const auto& [w, h, a, d] :
         std::vector<std::array<int, 4>>{{320, 200, 6, 5}, {720, 400, 27, 20}, {960, 720, 1, 1}, {720, 480, 9, 8}}) {
        FourThreePixelsPerUnit(w, h, across, down);
        EXPECT_EQ((std::vector<unsigned>{across, down}), (std::vector<unsigned>{unsigned(a), unsigned(d)}))
            << w << "x" << h;
    }
}

TEST_F(CaptureFiles, ARepaintedPngIsThePngOfTheOtherPalette) {
    ResetMachine();
    SetVideoMode(VideoGraphics);
    for (int k = 0; k < ScreenBytes; ++k) GraphicsScreen[k] = static_cast<std::uint8_t>(k % 251);
    FrameSnapshot frame;
    TakeSnapshot(7, false, frame);
    std::vector<std::uint8_t> faded, wanted;
    EncodeFramePng(frame, faded);
    // Only the palette of the snapshot changes; the indices stay, so the two encodings differ in
    // their colours alone.
    for (int i = 0; i < 768; ++i) frame.dac[i] = static_cast<std::uint8_t>((i * 11) % 64);
    EncodeFramePng(frame, wanted);
    // If both palettes gave the same file, the repaint below could do nothing and still pass.
    ASSERT_NE(faded, wanted);
    // The bytes are changed in place. The result must equal a full encoding with the new palette,
    // which is what lets a repaint take the place of an encoding.
    ASSERT_TRUE(RepaintPng(faded, frame.dac));
    EXPECT_TRUE(faded == wanted) << "the palette chunk and its CRC, and nothing else";
    // A text picture has no palette to change.
    SetVideoMode(VideoText25);
    TakeSnapshot(7, false, frame);
    std::vector<std::uint8_t> text;
    EncodeFramePng(frame, text);
    const std::vector<std::uint8_t> before = text;
    // Refusal is reported by the return value, and the buffer must come through untouched.
    EXPECT_FALSE(RepaintPng(text, frame.dac));
    EXPECT_TRUE(text == before);
}

TEST_F(CaptureFiles, WavIsCanonical16BitMonoAt48kHz) {
    // The values cover silence, both ends of the range and one sample beyond it. They are compared
    // with ToPcm16 below, so this test pins down the file's layout and not the rounding or the
    // limits.
    const std::vector<float> pcm = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -0.25f};
    WriteWav(dir / "a.wav", pcm);
    const std::string bytes = ReadAll(dir / "a.wav");
    ASSERT_EQ(bytes.size(), 44 + pcm.size() * 2);
    // WAV fields are little-endian. Each char goes through uint8_t first, because a signed char
    // above 0x7F would spread its sign bit over the higher bytes.
    const auto u32 = [&](int at) {
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    const auto u16 = [&](int at) { return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first eight bytes: six samples make a file of 44 + 12 = 56
    // bytes, so the field holds 48.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // In order: format chunk of 16 bytes, PCM, one channel, 48000 samples a second, 96000 bytes a
    // second, 2 bytes a sample, 16 bits.
    EXPECT_EQ((std::vector<std::uint32_t>{u32(16), u16(20), u16(22), u32(24), u32(28), u16(32), u16(34)}),
              (std::vector<std::uint32_t>{16, 1, 1, 48000, 96000, 2, 16}));
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(40), pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        EXPECT_EQ(static_cast<std::int16_t>(u16(44 + int(i) * 2)), ToPcm16(pcm[i])) << i;
}

TEST(CaptureTimeline, SecondsAreRoundedFromExactTime) {
    // One microsecond is 300,383,518.15 time units; half of it 150,191,759.075.
    constexpr std::int64_t HalfMicrosecond = (TimeUnitsPerSecond + 1'999'999) / 2'000'000;  // rounded up
    // A second is 750,958,795,375 units, so half a microsecond is about 375,479.4 and the constant
    // is 375,480: one unit less still prints as zero. Retrace 100000 ends at 1426.8123138 s, which
    // rounds up to .812314 where cutting off would give .812313.
    const struct Case {
        std::int64_t units;
        const char* text;
    } cases[] = {
        {0, "0.000000"},
        {HalfMicrosecond - 1, "0.000000"},
        {HalfMicrosecond, "0.000001"},
        {RetraceTime(1), "0.014268"},
        {RetraceTime(70), "0.998769"},
        {TimeUnitsPerSecond * 3 / 2, "1.500000"},
        {RetraceTime(100000), "1426.812314"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSeconds(c.units), c.text) << c.units;
}

// --- video -----------------------------------------------------------------------

// One picture of the video stream, read back: its retrace and the colour of
// each pixel (the TGA's map looked up).
struct StreamPicture {
    std::int64_t retrace = 0;
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

// Builds the number from its highest byte down: the bytes 40 01 (hex) give 0x140 = 320. It takes
// at most four bytes and doesn't check the buffer's length, which is the caller's job.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | b[at + k];
    return v;
}

// Reads one IVF frame holding a colour-mapped, uncompressed, top-down TGA.
StreamPicture ReadStreamPicture(const std::vector<std::uint8_t>& b) {
    StreamPicture p;
    EXPECT_GE(b.size(), 12u + 18u + 768u);
    // The ASSERT macros can't be used in a function that returns a value, so the size is tested
    // again to leave before the header is read. The three parts are the IVF frame header, the TGA
    // header and the 256 map entries of three bytes.
    if (b.size() < 12 + 18 + 768) return p;
    EXPECT_EQ(Le(b, 0, 4), b.size() - 12) << "the frame's size";
    // The IVF timestamp is 64 bits, low word first, and the stream uses it for the retrace number.
    p.retrace = static_cast<std::int64_t>(Le(b, 4, 4) | std::uint64_t(Le(b, 8, 4)) << 32);
    const std::size_t t = 12;
    EXPECT_EQ((std::vector<int>{b[t], b[t + 1], b[t + 2], int(Le(b, t + 3, 2)), int(Le(b, t + 5, 2)), b[t + 7],
                                b[t + 16], b[t + 17]}),
              (std::vector<int>{0, 1, 1, 0, 256, 24, 8, 0x20}))
        << "no id, a 256-entry 24-bit map, 8-bit indices, top row first";
    p.width = int(Le(b, t + 12, 2));
    p.height = int(Le(b, t + 14, 2));
    // The map follows the 18-byte header directly because the id length checked above is zero.
    const std::size_t map = t + 18, pixels = map + 768;
    EXPECT_EQ(b.size(), pixels + std::size_t(p.width) * p.height);
    if (b.size() != pixels + std::size_t(p.width) * p.height) return p;
    for (std::size_t k = 0; k < std::size_t(p.width) * p.height; ++k) {
        // TGA map entries are stored blue, green, red. The alpha is set to full so that the values
        // compare with RenderDisplay's pixels.
        const std::uint8_t* e = &b[map + b[pixels + k] * 3];
        p.argb.push_back(0xFF000000u | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0]);
    }
    return p;
}

TEST(CaptureVideo, EachNewPictureGoesOnceWithItsRetraceAsTheMonitorShowsIt) {
    ResetMachine();
    SetVideoMode(VideoGraphics);
    for (int k = 0; k < ScreenBytes; ++k) GraphicsScreen[k] = static_cast<std::uint8_t>(k * 7 + k / 320);
    for (int i = 0; i < 768; ++i) Video.dac[i] = static_cast<std::uint8_t>((i * 5) % 64);
    // The steps build on each other: a null change leaves the machine as the step before left it.
    // The sent flag is the expected answer of Take, true for a picture that differs from the last
    // one or is asked for.
    const struct Step {
        const char* what;
        void (*change)();
        std::int64_t retrace;
        bool always;
        bool sent;
    } steps[] = {
        {"the first picture", nullptr, 0, false, true},
        {"the same again", nullptr, 1, false, false},
        {"the same, asked for", nullptr, 2, true, true},
        {"one colour a step fainter", [] { Video.dac[5 * 3 + 2] ^= 1; }, 3, false, true},
        {"one pixel in the first column", [] { GraphicsScreen[199 * ScreenWidth] ^= 1; }, 4, false, true},
        {"80x25 text",
         [] {
             SetVideoMode(VideoText25);
             for (int k = 0; k < 300; ++k) {
                 TextScreen[k * 2] = static_cast<std::uint8_t>('A' + k % 26);
                 TextScreen[k * 2 + 1] = static_cast<std::uint8_t>(1 + k % 15);
             }
             Video.cursorRow = 4;
         },
         5, false, true},
        {"the same text", nullptr, 6, false, false},
        {"the cursor blinks off", nullptr, CursorBlinkFrames, false, true},
        {"80x50 text", [] { SetTextMode50(); }, CursorBlinkFrames + 1, false, true},
    };
    // One object serves all the steps, because it has to remember the last picture to recognise a
    // repeat.
    VideoPicture picture;
    std::vector<std::uint8_t> bytes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change) step.change();
        bytes.clear();
        ASSERT_EQ(picture.Take(step.retrace, step.always, bytes), step.sent);
        if (!step.sent) continue;
        const StreamPicture p = ReadStreamPicture(bytes);
        EXPECT_EQ(p.retrace, step.retrace);
        DisplayImage shown;
        RenderDisplay(step.retrace, shown);
        // Mode 0x13 doubled both ways, the text modes as they are: 400 rows either way.
        const int factor = Video.mode == VideoGraphics ? 2 : 1;
        ASSERT_EQ(p.width, shown.width * factor);
        ASSERT_EQ(p.height, TextPixelHeight);
        // Wrong pixels are counted and checked once; a check per pixel could print 256,000
        // failures for a single 640x400 picture.
        int wrong = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                wrong += p.argb[std::size_t(y) * p.width + x] !=
                         shown.argb[std::size_t(y / factor) * shown.width + x / factor];
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CaptureVideo, TheFilterEnlargesInOnePassWhereEveryPictureGrows) {
    // Pictures reach the filter 640 or 720 wide and 400 high, so a 640-wide video enlarges one
    // kind and shrinks the other. The Gaussian's parameter grows with the square of the width: 10
    // at 1280 becomes 10 * 1.25 * 1.25 = 15.625 at 1600.
    const struct Case {
        int width, height;
        const char* wanted;  // in the filter
    } cases[] = {
        {1280, 960, "scale=1280:960:flags=gauss+accurate_rnd+bitexact:param0=10.000,format=yuv420p"},
        {1600, 1200, "param0=15.625"},  // the width follows the enlargement
        {640, 480, ":flags=area+"},     // the text shrinks across: the exact way
        {64, 48, ":flags=area+"},
        {2560, 1920, ":flags=area+"},  // too narrow a Gaussian for the scaler
    };
    for (const Case& c : cases) {
        const std::string filter = VideoScaleFilter(c.width, c.height);
        EXPECT_NE(filter.find(c.wanted), std::string::npos) << c.width << "x" << c.height << ": " << filter;
        // The suffix is 15 characters long, so finding its last occurrence at size - 15 means that
        // the filter ends with it.
        EXPECT_EQ(filter.rfind(",format=yuv420p"), filter.size() - 15) << filter;
    }
}

TEST(CaptureVideo, FfmpegGetsTheTimedStreamTheCodecsAndAPlainFileName) {
    const struct Case {
        const char* file;
        std::vector<std::string> wanted;  // each pair must appear side by side
    } cases[] = {
        {"out.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-threads", "8", "-c:a", "aac", "-f", "mp4"}},
        {"-x.WEBM", {"-c:v", "libvpx-vp9", "-threads", "8", "-c:a", "libopus", "-f", "webm"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> args = FfmpegArguments("/opt/ff/ffmpeg", "/tmp/s.wav", c.file, 64, 48);
        ASSERT_GT(args.size(), 2u);
        EXPECT_EQ(args.front(), "/opt/ff/ffmpeg");
        EXPECT_EQ(args.back(), std::string("file:") + c.file) << "a name could pass for an option or a protocol";
        std::vector<std::string> wanted = c.wanted;
        // These pairs are common to both containers. The stream arrives on standard input and the
        // sound from a file, and vfr keeps the uneven spacing of the pictures.
        wanted.insert(wanted.end(), {"-f", "ivf", "-i", "pipe:0", "-i", "file:/tmp/s.wav", "-vf",
                                     VideoScaleFilter(64, 48), "-fps_mode", "vfr", "-pix_fmt", "yuv420p"});
        // The list is read two at a time, so it must keep an even length. A pair may match
        // anywhere among the arguments: -f and -i occur more than once, and their relative order
        // isn't checked here.
        for (std::size_t k = 0; k < wanted.size(); k += 2) {
            bool found = false;
            for (std::size_t i = 0; i + 1 < args.size(); ++i)
                found |= args[i] == wanted[k] && args[i + 1] == wanted[k + 1];
            EXPECT_TRUE(found) << c.file << ": " << wanted[k] << " " << wanted[k + 1];
        }
    }
    EXPECT_TRUE(IsVideoExtension("a.Mp4"));
    EXPECT_FALSE(IsVideoExtension("a.mp4.txt"));
}

// --- whole runs ---------------------------------------------------------------------

constexpr TimeOfDay CaptureTime{21, 43, 5, 0};

// A plain run of the demo, with what the machine held at the chosen retraces.
struct PlainRun {
    std::int64_t retraces = 0;
    std::vector<std::string> timelineRows;
    std::map<std::int64_t, MachineSnapshot> frames;
    std::vector<float> pcm;
    std::string console;
};

// Runs the demo directly on a VirtualHost, without the capture code, to get an independent record
// of what the capture should have written. The range and step select the snapshots; the timeline
// gets a row for each observed retrace.
PlainRun RunPlain(const FrameRange& range, std::int64_t every) {
    PlainRun run;
    VirtualHost host;
    MachineScope machine(host);
    host.SetTimeOfDay(CaptureTime);
    host.EnableAudio(true);
    // The observer reads the machine's globals while the retrace is being reported, before the
    // demo goes on to change them. It holds references to run, range and every, so they must live
    // until the run has ended.
    host.SetFrameObserver([&](const RetraceEvent& e) {
        char row[96];
        std::snprintf(row, sizeof row, "%lld\t%s\t%02x\t%d\t%s", static_cast<long long>(e.retrace),
                      FormatSeconds(RetraceTime(e.retrace)).c_str(), Video.mode, musicRow.load(),
                      SceneName(static_cast<int>(currentScene)));
        run.timelineRows.push_back(row);
        // Counting starts at the range's first frame and not at zero: 13 with a step of 97 takes
        // 13, 110, 207 and so on.
        if (e.retrace >= range.first && e.retrace <= range.last && (e.retrace - range.first) % every == 0)
            run.frames[e.retrace] = Snapshot(e.retrace);
    });
    EXPECT_EQ(RunDemo(), 0);
    // RunDemo has returned by now, so the extra retraces are waited for by hand. They pass through
    // the same observer and give the closing screen its rows and frames.
    for (int k = 0; k < RetracesAfterExit; ++k) host.WaitRetraceEnd();  // the screen after exit
    // Finishing comes before the sound is copied, so that the samples up to the end of the run are
    // there.
    host.Finish();
    run.retraces = host.Retraces();
    run.pcm = host.Pcm();
    run.console = host.Console();
    return run;
}

// A thin sample of the whole run, shared by several tests. The fixed time of day matters for the
// comparisons: two runs started at different wall-clock times could otherwise differ.
CaptureOptions SparseCapture(const fs::path& dir) {
    CaptureOptions o;
    o.outDir = dir;
    o.frames = FrameRange{13, 1'000'000};  // past the end: every scene gets frames
    o.every = 97;
    o.raw = true;
    o.wav = true;
    o.timeOfDay = CaptureTime;
    o.quiet = true;
    return o;
}

// The newline at the end of a file adds no empty line, so the row count of a timeline is its
// number of lines less one for the header.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields;
    std::istringstream in(row);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    // Makes indices 2 and 4 valid even for a short row; the missing fields read as empty and fail
    // the comparison instead of reading past the end.
    fields.resize(5);
    return fields;
}

TEST(CaptureRun, FilesMatchAPlainRunOfTheDemo) {
    const TempDir dir("files");
    const CaptureOptions options = SparseCapture(dir / "out");  // made by the capture
    std::ostringstream err;
    ASSERT_EQ(RunCapture(options, err), 0) << err.str();
    // The plain run takes its range and step from the options, so both sides choose the same
    // retraces.
    const PlainRun plain = RunPlain(*options.frames, options.every);
    ASSERT_GT(plain.frames.size(), 3u);

    std::vector<std::string> expectedTimeline = {"retrace\tseconds\tmode\tmusicRow\tscene"};
    expectedTimeline.insert(expectedTimeline.end(), plain.timelineRows.begin(), plain.timelineRows.end());
    EXPECT_EQ(Lines(ReadAll(options.outDir / "timeline.tsv")), expectedTimeline);
    // Every scene has frames, the closing text's after the demo's last retrace.
    std::set<std::string> scenes;
    for (const std::string& row : plain.timelineRows) scenes.insert(Fields(row)[4]);
    EXPECT_EQ(scenes, (std::set<std::string>{"intro", "head", "lines", "textmode", "announce", "end"}));
    // Column 2 is the mode in two hex digits and column 4 the scene, so the last row must be text
    // mode 3 in the closing scene.
    const std::vector<std::string> last = Fields(plain.timelineRows.back());
    EXPECT_EQ(last[2] + " " + last[4], "03 end");
    EXPECT_EQ(ReadAll(options.outDir / "console.txt"), plain.console);
    EXPECT_NE(plain.console.find(ClosingText[0]), std::string::npos);

    // The sets are compared whole: a missing file fails, and so does one that wasn't asked for,
    // such as a leftover temporary.
    std::set<std::string> expectedNames = {"timeline.tsv", "console.txt", "audio.wav"}, names;
    for (const auto& [retrace, snapshot] : plain.frames) {
        SCOPED_TRACE(retrace);
        expectedNames.insert({FrameFileName(retrace, "png"), FrameFileName(retrace, "raw")});
        ExpectPngShows(options.outDir / FrameFileName(retrace, "png"), snapshot);
        ExpectRawHolds(options.outDir / FrameFileName(retrace, "raw"), snapshot);
    }
    for (const auto& entry : fs::directory_iterator(options.outDir)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, expectedNames);

    const std::string wav = ReadAll(options.outDir / "audio.wav");
    ASSERT_EQ(wav.size(), 44 + plain.pcm.size() * 2);
    // The sound runs from the start to the end of the run, retrace by retrace.
    EXPECT_GE(plain.pcm.size(), static_cast<std::size_t>(SampleAt(RetraceTime(plain.retraces))));
    // Together with the lower bound this leaves less than one retrace of slack, about 685 samples
    // at 48 kHz.
    EXPECT_LT(plain.pcm.size(), static_cast<std::size_t>(SampleAt(RetraceTime(plain.retraces + 1))));
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < plain.pcm.size(); ++i) {
        // Samples start after the 44-byte header, low byte first, so sample i is at 44 + 2i and 45
        // + 2i.
        const auto sample =
            static_cast<std::int16_t>(std::uint8_t(wav[44 + i * 2]) | std::uint8_t(wav[45 + i * 2]) << 8);
        wrong += sample != ToPcm16(plain.pcm[i]);
    }
    EXPECT_EQ(wrong, 0u);
}

// Retraces in a row that repeat a picture, or only change its colours (the
// intro's fades, the closing screen), are encoded once and copied: every
// file must still be the PNG of its own retrace, byte for byte.
TEST(CaptureRun, EveryFrameOfARunIsItsRetracesOwnPng) {
    std::map<std::int64_t, std::vector<std::uint8_t>> wanted;
    // This run bypasses MachineScope, so the program's state is reset and the host installed and
    // removed by hand.
    ResetProgramState();
    VirtualHost host;
    host.SetTimeOfDay(CaptureTime);
    FrameSnapshot frame;
    host.SetFrameObserver([&](const RetraceEvent& e) {
        // Retraces 151 to 4099 are left out to keep the memory and time of a dense check down; the
        // two ranges captured below match this gap.
        if (e.retrace > 150 && e.retrace < 4100) return;
        TakeSnapshot(e.retrace, false, frame);
        // Each picture is encoded in full from its own snapshot here, without copying or
        // repainting, so it can serve as the reference for the shortcuts.
        EncodeFramePng(frame, wanted[e.retrace]);
    });
    SetHost(&host);
    ASSERT_EQ(RunDemo(), 0);
    for (int k = 0; k < RetracesAfterExit; ++k) host.WaitRetraceEnd();
    host.Finish();
    // The host is a local of this test, so it is uninstalled once its run is over and before the
    // captures start.
    SetHost(nullptr);

    const TempDir dir("dense");
    // Both captures write to one directory. The frame names carry the retrace number and the
    // ranges don't overlap, so neither run replaces the other's frames.
    for (const FrameRange range : {FrameRange{1, 150}, FrameRange{4100, 1'000'000}}) {
        CaptureOptions options;
        options.outDir = dir / "out";
        options.frames = range;
        options.timeOfDay = CaptureTime;
        options.quiet = true;
        std::ostringstream err;
        ASSERT_EQ(RunCapture(options, err), 0) << err.str();
    }
    int checked = 0, wrong = 0;
    for (const auto& [retrace, bytes] : wanted) {
        // A frame the capture failed to write reads as an empty string and is counted as wrong.
        const std::string file = ReadAll(dir / "out" / FrameFileName(retrace, "png"));
        wrong += file != std::string(bytes.begin(), bytes.end());
        ++checked;
    }
    EXPECT_EQ(wrong, 0) << "of " << checked;
    // Retraces 1 to 150 can supply at most half of this count, so the closing range must have
    // contributed too.
    EXPECT_GT(checked, 300);
}

TEST(CaptureRun, TwoRunsWriteIdenticalFiles) {
    const TempDir dir("twice");
    std::map<std::string, std::string> first;
    for (const char* name : {"a", "b"}) {
        const CaptureOptions options = SparseCapture(dir / name);
        std::ostringstream err;
        ASSERT_EQ(RunCapture(options, err), 0) << err.str();
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(options.outDir))
            files[entry.path().filename().string()] = ReadAll(entry.path());
        // The first pass only stores its files; the comparison happens on the second.
        if (first.empty()) {
            first = files;
            continue;
        }
        ASSERT_EQ(files.size(), first.size());
        // The map is indexed by name, so a file that only the second run wrote meets an empty
        // string. EXPECT_TRUE keeps a mismatch from printing whole binary files.
        for (const auto& [file, bytes] : files) EXPECT_TRUE(bytes == first[file]) << file << " differs";
    }
}

TEST(CaptureRun, WriteFailuresEndWithAMessageAndCodeOne) {
    const TempDir dir("unwritable");
    std::ofstream(dir / "file") << "not a directory";
    // 13 + 97 * 5 = 498 is the sixth frame of the sparse capture. A directory already has its
    // name, so the file can't be created, and the failure comes after five frames have been
    // written.
    fs::create_directories(dir / "taken" / FrameFileName(13 + 97 * 5, "png"));  // a frame's name, taken mid-run
    // The first case fails before the run, because a regular file stands where a parent directory
    // is needed; the second fails during it. Both must name the path concerned.
    const struct Case {
        fs::path out;
        const char* named;
    } cases[] = {{dir / "file" / "out", "file"}, {dir / "taken", "frame-00498.png"}};
    for (const Case& c : cases) {
        CaptureOptions options = SparseCapture(c.out);
        std::ostringstream err;
        EXPECT_EQ(RunCapture(options, err), 1) << c.out;
        // A reverse search limited to position 0 finds the text only at the very start, so this
        // tests the prefix.
        EXPECT_EQ(err.str().rfind("tmt-capture: ", 0), 0u) << err.str();
        EXPECT_NE(err.str().find(c.named), std::string::npos) << err.str();
    }
}

// Asks ffprobe one thing about one stream.
std::string Probe(const fs::path& ffprobe, const fs::path& file, const char* stream, const char* entries) {
    // The output format drops section wrappers and key names, leaving one bare value per line.
    // With -count_frames ffprobe decodes the stream and reports the frames it really got, not a
    // number from the container. The quotes let the paths contain spaces.
    const std::string command = "'" + ffprobe.string() + "' -v error -count_frames -select_streams " + stream +
                                " -show_entries stream=" + entries + " -of default=nw=1:nk=1 '" + file.string() + "'";
    std::string result;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) result += buffer;
        pclose(p);
    }
    return result;
}

// The retraces whose pictures a video of the run holds: the first, each one
// that shows something new, and the last.
std::vector<std::int64_t> NewPictures(TimeOfDay timeOfDay) {
    ResetProgramState();
    VirtualHost host;
    host.SetTimeOfDay(timeOfDay);
    VideoPicture picture;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> sent;
    // The first picture is taken before the demo starts, at time 0, and is forced because there is
    // nothing before it to differ from.
    picture.Take(0, true, bytes);
    sent.push_back(0);
    host.SetFrameObserver([&](const RetraceEvent& e) {
        // Take is called at each reported retrace, not just for the answer: it also records the
        // picture that later ones are compared with.
        if (picture.Take(e.retrace, false, bytes)) sent.push_back(e.retrace);
    });
    SetHost(&host);
    EXPECT_EQ(RunDemo(), 0);
    for (int k = 0; k < RetracesAfterExit; ++k) host.WaitRetraceEnd();
    host.Finish();
    SetHost(nullptr);
    // The final retrace closes the list even when its picture is a repeat, so that the last
    // picture lasts to the end of the run. If it was new it is there already and isn't added
    // twice.
    if (sent.back() != host.Retraces()) sent.push_back(host.Retraces());
    return sent;
}

struct VideoCase {
    const char* file;
    const char* videoCodec;
    const char* audioCodec;
    double tolerance;  // seconds: WebM keeps times in whole milliseconds
};

// GoogleTest finds this by name and prints the file instead of the struct's raw bytes.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.file; }

class CaptureVideoRun : public ::testing::TestWithParam<VideoCase> {};

TEST_P(CaptureVideoRun, ShowsEachNewPictureAtItsRetraceWithTheSound) {
    // getenv returns null when PATH is unset, hence the empty list passed in that case.
    const char* pathList = std::getenv("PATH");
    const fs::path ffmpeg = FindOnPath("ffmpeg", pathList ? pathList : "");
    const fs::path ffprobe = FindOnPath("ffprobe", pathList ? pathList : "");
    if (ffmpeg.empty() || ffprobe.empty())
        GTEST_SKIP() << "ffmpeg and ffprobe are not on PATH: the video path is untested";

    const VideoCase& c = GetParam();
    const TempDir dir(std::string("video-") + c.file);
    CaptureOptions options;
    options.outDir = dir / "out";
    options.video = dir / c.file;
    options.ffmpeg = ffmpeg;
    options.videoWidth = 64;
    options.videoHeight = 48;
    options.timeOfDay = CaptureTime;
    options.quiet = true;
    std::ostringstream err;
    ASSERT_EQ(RunCapture(options, err), 0) << err.str();
    // A second run without any encoder predicts which retraces carry a picture; it needs the same
    // time of day as the capture.
    const std::vector<std::int64_t> sent = NewPictures(CaptureTime);
    // The timeline has one row per retrace under its header, so the line count less one is the
    // number of retraces.
    const auto retraces = static_cast<std::int64_t>(Lines(ReadAll(options.outDir / "timeline.tsv")).size() - 1);
    ASSERT_EQ(sent.back(), retraces);
    // The video must hold fewer than four fifths as many pictures as there are retraces, or
    // repeats are being sent.
    ASSERT_LT(sent.size(), std::size_t(retraces) * 4 / 5) << "repeats are left out";
    // The expected text follows the order in which ffprobe prints its fields. The frame count
    // shows that the encoder neither dropped nor doubled a picture.
    EXPECT_EQ(Probe(ffprobe, options.video, "v:0", "codec_name,width,height,nb_read_frames"),
              std::string(c.videoCodec) + "\n64\n48\n" + std::to_string(sent.size()) + "\n");
    // Each picture from its retrace's time on (WebM starts the whole file a few
    // milliseconds late, for the sound encoder's delay): in step with the sound.
    const std::string command = "'" + ffprobe.string() + "' -v error -select_streams v:0 -show_entries " +
                                "packet=pts_time -of csv=p=0 '" + options.video.string() + "'";
    std::vector<double> times;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        // Reading stops at the first thing that isn't a number, or at the end of the output.
        for (double t; std::fscanf(p, "%lf", &t) == 1;) times.push_back(t);
        pclose(p);
    }
    // Packets are listed in decoding order, which codecs may choose differently from display
    // order, while the retraces in sent are rising.
    std::sort(times.begin(), times.end());
    // The loop below indexes both lists with one counter, so their lengths have to agree before it
    // starts.
    ASSERT_EQ(times.size(), sent.size());
    int late = 0;
    // Times are measured from the first picture, which belongs to retrace 0 at time 0, so a
    // constant delay of the whole file cancels out.
    for (std::size_t k = 0; k < sent.size(); ++k)
        late += std::abs(times[k] - times[0] - UnitsToSeconds(RetraceTime(sent[k]))) > c.tolerance;
    EXPECT_EQ(late, 0);
    EXPECT_EQ(Probe(ffprobe, options.video, "a:0", "codec_name,sample_rate,channels"),
              std::string(c.audioCodec) + "\n48000\n1\n");
    EXPECT_FALSE(fs::exists(options.outDir / "audio.wav")) << "the sound for ffmpeg is a temporary file";
}

// A WebM difference is taken between two times, each rounded to a millisecond, so it can be off by
// up to 1 ms; the tolerance adds a little to that.
INSTANTIATE_TEST_SUITE_P(Containers, CaptureVideoRun,
                         ::testing::Values(VideoCase{"demo.mp4", "h264", "aac", 1e-5},
                                           VideoCase{"demo.webm", "vp9", "opus", 0.0011}),
                         [](const ::testing::TestParamInfo<VideoCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in an
                             // instance's name, so the codec is used rather than the file name
                             // with its dot.
                             return std::string(info.param.videoCodec);
                         });

}  // namespace
