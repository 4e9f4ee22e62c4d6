// The emulated PC's devices: VGA memories and DAC, PIT channel 2 and the
// speaker gate, the timer interrupt slot. Time itself comes from the host.
#include "platform/pc.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/host.h"

std::uint8_t GraphicsScreen[ScreenBytes];
std::uint8_t TextScreen[TextBytes];
VideoState Video;

namespace {

Host* activeHost = nullptr;

// DAC port state. 3C7h sets the read index, 3C8h the write index; each 3C9h
// access moves through red, green, blue and then to the next entry, wrapping at 256.
struct DacPorts {
    std::uint8_t readIndex = 0, readComponent = 0;
    std::uint8_t writeIndex = 0, writeComponent = 0;
};
DacPorts dacPorts;

// Speaker: port 61h bits 0 (channel 2 gate) and 1 (speaker data). The audio
// thread reads these while the handler or the main flow writes them.
std::atomic<std::uint8_t> port61{0};
std::atomic<std::uint32_t> channel2Divisor{65536};
// Channel 2's low/high byte flip-flop, reset by each control word on 43h.
// Only the flow that programs the PIT touches it.
std::atomic<std::uint8_t> channel2Low{0};
std::atomic<bool> channel2WantHigh{false};

std::atomic<TimerHandler> timerHandler{&SystemTimerHandler};
// Set while a handler runs, so that RestoreTimerHandler can wait for the
// interrupt in flight: on a real PC the main flow never runs inside one.
std::atomic<bool> inTimerInterrupt{false};

}  // namespace

std::atomic<TimerHandler> previousTimerHandler{&SystemTimerHandler};
std::atomic<std::uint32_t> systemTicks{0};

void SetHost(Host* host) { activeHost = host; }

Host& ActiveHost() { return *activeHost; }

int TextRows() { return Video.mode == VideoText50 ? 50 : 25; }

int ScreenMemoryBytes(std::uint8_t mode) {
    return mode == VideoGraphics ? ScreenBytes : TextColumns * (mode == VideoText50 ? 50 : 25) * 2;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case 0x3C7:
        dacPorts.readIndex = value;
        dacPorts.readComponent = 0;
        break;
    case 0x3C8:
        dacPorts.writeIndex = value;
        dacPorts.writeComponent = 0;
        break;
    case 0x3C9:
        // The DAC keeps 6 bits per component.
        Video.dac[dacPorts.writeIndex * 3 + dacPorts.writeComponent] = value & 63;
        if (++dacPorts.writeComponent == 3) {
            dacPorts.writeComponent = 0;
            ++dacPorts.writeIndex;
        }
        break;
    case 0x43:
        // Any control word for channel 2 (bits 7..6 = 10) restarts the byte sequence.
        if ((value >> 6) == 2) channel2WantHigh.store(false);
        break;
    case 0x42:
        if (!channel2WantHigh.load()) {
            channel2Low.store(value);
            channel2WantHigh.store(true);
        } else {
            const std::uint32_t count = channel2Low.load() | (std::uint32_t(value) << 8);
            channel2Divisor.store(count == 0 ? 65536 : count);  // a count of 0 means 65536
            channel2WantHigh.store(false);
        }
        break;
    case 0x61:
        port61.store(value);
        break;
    default:
        break;
    }
}

std::uint8_t PortIn(std::uint16_t port) {
    switch (port) {
    case 0x3C9: {
        const std::uint8_t v = Video.dac[dacPorts.readIndex * 3 + dacPorts.readComponent];
        if (++dacPorts.readComponent == 3) {
            dacPorts.readComponent = 0;
            ++dacPorts.readIndex;
        }
        return v;
    }
    case 0x61:
        return port61.load();
    default:
        return 0xFF;
    }
}

SpeakerState Speaker() { return SpeakerState{(port61.load() & 3) == 3, channel2Divisor.load()}; }

void SystemTimerHandler() { systemTicks.fetch_add(1); }

void TimerInterrupt() {
    inTimerInterrupt.store(true);
    const TimerHandler handler = timerHandler.load();
    handler();
    inTimerInterrupt.store(false);
}

static void ClearTextScreen() {
    // The BIOS clears text screens to blanks in light grey on black.
    for (int i = 0; i < TextBytes; i += 2) {
        TextScreen[i] = ' ';
        TextScreen[i + 1] = 0x07;
    }
}

void SetVideoMode(std::uint8_t mode) {
    Video.mode = mode == VideoGraphics ? VideoGraphics : VideoText25;
    std::memset(GraphicsScreen, 0, sizeof GraphicsScreen);
    ClearTextScreen();
    Video.dac = DefaultVgaPalette;
    // What the VGA BIOS programs for mode 3: the underline cursor of a 16-line cell.
    Video.cursorStart = 13;
    Video.cursorEnd = 14;
    Video.cursorColumn = 0;
    Video.cursorRow = 0;
}

void SetTextMode50() {
    SetVideoMode(VideoText25);
    Video.mode = VideoText50;
    Video.cursorStart = 6;  // loading the 8x8 set moves the cursor into the shorter cell
    Video.cursorEnd = 7;
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
    Video.cursorStart = start;
    Video.cursorEnd = end;
}

void WaitRetrace() { ActiveHost().WaitRetraceEnd(); }

void IdleWait() { ActiveHost().LetTimePass(); }

TimeOfDay GetTimeOfDay() { return ActiveHost().Now(); }

void ReadPalette(Palette& p) {
    PortOut(0x3C7, 0);
    for (std::uint8_t& c : p) c = PortIn(0x3C9);
}

void WritePalette(const Palette& p) {
    PortOut(0x3C8, 0);
    for (std::uint8_t c : p) PortOut(0x3C9, c);
}

void InstallTimerHandler(TimerHandler h) {
    previousTimerHandler.store(timerHandler.load());
    timerHandler.store(h);
}

void RestoreTimerHandler() {
    timerHandler.store(previousTimerHandler.load());
    // A tick already inside the old handler finishes before we return, so
    // nothing it does (a StartTone) can come after what the caller does next.
    while (inTimerInterrupt.load()) std::this_thread::yield();
}

void StartTone(std::uint16_t hz) {
    if (hz <= 18) return;  // the divisor would not fit in 16 bits
    const std::uint8_t gate = PortIn(0x61);
    if ((gate & 3) != 3) {
        PortOut(0x61, gate | 3);
        PortOut(0x43, 0xB6);  // channel 2, low then high byte, mode 3 (square wave)
    }
    const std::uint16_t divisor = static_cast<std::uint16_t>(1193181 / hz);
    PortOut(0x42, divisor & 0xFF);
    PortOut(0x42, divisor >> 8);
}

void StopTone() { PortOut(0x61, PortIn(0x61) & ~3); }

void ConsoleWrite(std::string_view text) {
    const int rows = TextRows();
    for (char ch : text) {
        if (ch == '\n') {
            Video.cursorColumn = 0;
            ++Video.cursorRow;
        } else if (ch != '\r') {
            const int cell = (Video.cursorRow * TextColumns + Video.cursorColumn) * 2;
            TextScreen[cell] = static_cast<std::uint8_t>(ch);
            if (++Video.cursorColumn == TextColumns) {
                Video.cursorColumn = 0;
                ++Video.cursorRow;
            }
        }
        if (Video.cursorRow == rows) {
            // Scroll up one line, as the BIOS teletype does.
            std::memmove(TextScreen, TextScreen + TextColumns * 2, (rows - 1) * TextColumns * 2);
            for (int i = (rows - 1) * TextColumns * 2; i < rows * TextColumns * 2; i += 2) {
                TextScreen[i] = ' ';
                TextScreen[i + 1] = 0x07;
            }
            --Video.cursorRow;
        }
    }
    ActiveHost().ConsoleOut(text);
}

void ResetMachine() {
    Video = VideoState{};
    std::memset(GraphicsScreen, 0, sizeof GraphicsScreen);
    ClearTextScreen();
    Video.dac = DefaultVgaPalette;
    dacPorts = DacPorts{};
    port61.store(0);
    channel2Divisor.store(65536);
    channel2WantHigh.store(false);
    timerHandler.store(&SystemTimerHandler);
    previousTimerHandler.store(&SystemTimerHandler);
    systemTicks.store(0);
}
