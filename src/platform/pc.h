// The emulated PC: screen memories, the DAC, the timer interrupt slot and the
// speaker, plus the services the demo calls instead of touching ports itself.
// The demo includes this; from outside, only what shows or records the
// machine reads the state below: the hosts and the rooms they share, the
// capture tool's frame writer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

using Palette = std::array<std::uint8_t, 768>;

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr int ScreenBytes = ScreenWidth * ScreenHeight;
constexpr int TextColumns = 80;
constexpr int TextRowsMax = 50;
constexpr int TextBytes = TextColumns * TextRowsMax * 2;

// Video modes as the machine reports them. 0x50 is not a BIOS number: it is
// our name for mode 3 with the 8x8 character set loaded (80x50).
enum : std::uint8_t { VideoText25 = 0x03, VideoGraphics = 0x13, VideoText50 = 0x50 };

// Segment A000 in mode 0x13: pixel (x, y) at y * 320 + x.
extern std::uint8_t GraphicsScreen[ScreenBytes];
// Segment B800: (character, attribute) cells, 80 per row; 25 or 50 rows.
extern std::uint8_t TextScreen[TextBytes];

extern const Palette DefaultVgaPalette;
// The 16 colours of the text modes, 0xAARRGGBB.
extern const std::uint32_t TextColours[16];

// Machine state that the host reads at each retrace. Written by the main flow only.
struct VideoState {
    std::uint8_t mode = VideoText25;
    Palette dac{};                  // 6-bit entries as the DAC holds them
    std::uint8_t cursorStart = 13;  // scan lines; start > cell height hides it
    std::uint8_t cursorEnd = 14;
    std::uint8_t cursorColumn = 0;
    std::uint8_t cursorRow = 0;
};
extern VideoState Video;

int TextRows();  // 25 or 50 in the text modes
// The bytes of screen memory a mode shows: all of A000 in mode 0x13, two a
// cell in the text modes.
int ScreenMemoryBytes(std::uint8_t mode);

// I/O ports of the devices the demo programs: DAC (3C7h, 3C8h, 3C9h), PIT
// channel 2 and its control word (42h, 43h), speaker gate (61h). The retrace
// status port is not polled: WaitRetrace asks the host, so no loop spins on it.
void PortOut(std::uint16_t port, std::uint8_t value);
std::uint8_t PortIn(std::uint16_t port);

// The speaker as the sound hardware sees it. The gate is bits 0 and 1 of
// port 61h; both must be set for channel 2's square wave to reach the cone.
// Written by whichever flow runs the timer handler (the audio thread on the
// SDL host) and, after the handler is removed, by the main flow.
struct SpeakerState {
    bool sounding;          // both gate bits set
    std::uint32_t divisor;  // channel 2 count, 1..65536
};
SpeakerState Speaker();

// Timer interrupt 8. The host calls TimerInterrupt() 18.2065 times a second.
using TimerHandler = void (*)();
extern std::atomic<TimerHandler> previousTimerHandler;
void TimerInterrupt();
void SystemTimerHandler();  // the "BIOS" tick: counts systemTicks
extern std::atomic<std::uint32_t> systemTicks;

// Hardware services.
void SetVideoMode(std::uint8_t mode);  // 0x13 or 3
void SetTextMode50();
void SetCursorShape(std::uint8_t start, std::uint8_t end);
void WaitRetrace();
void ReadPalette(Palette& p);
void WritePalette(const Palette& p);
void InstallTimerHandler(TimerHandler h);
void RestoreTimerHandler();
void StartTone(std::uint16_t hz);
void StopTone();

// What a busy-wait does between two reads of a shared byte: let time pass.
void IdleWait();

struct TimeOfDay {
    std::uint8_t hour, minute, second, hundredths;
};
TimeOfDay GetTimeOfDay();

// Console output (DOS teletype): into TextScreen at the cursor, and to the host.
void ConsoleWrite(std::string_view text);

// Puts the machine back to its power-on state (tests run many demos in one process).
void ResetMachine();

// Timing constants of the hardware being emulated.
constexpr double PitClockHz = 1193181.8;                // 14.31818 MHz / 12
constexpr double TimerTickHz = PitClockHz / 65536;      // 18.2065 Hz
constexpr double RetraceHz = 25175000.0 / (800 * 449);  // 70.086 Hz
