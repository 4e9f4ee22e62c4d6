// The browser host's C++ half: the event order, the waits and what crosses
// to the page. Everything on the page's side is in web_host.js.
#include "host/web/web_host.h"

#include <emscripten.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "timing/time_of_day.h"

namespace {

// The bodies below are JavaScript, which clang-format would take for C++
// (it splits "!==").
// clang-format off
// What the page asked for: 1 for a fast fingerprinting run; a time of day
// as hours * 360000 + minutes * 6000 + seconds * 100, or -1 for the clock.
// (The bodies are JavaScript, which clang-format would mangle.)
// clang-format off
EM_JS(int, tmt_option_fast, (), { return Module.tmtHost.options.fast ? 1 : 0; });
EM_JS(int, tmt_option_time, (), { return Module.tmtHost.options.timeOfDay; });
EM_JS(int, tmt_option_loop, (), { return Module.tmtHost.options.loop ? 1 : 0; });
EM_JS(void, tmt_option_start, (char* out, int size), { stringToUTF8(Module.tmtHost.options.start || "", out, size); });
// The browser's clock, in hundredths of a second since local midnight.
EM_JS(int, tmt_clock_time, (), {
    const d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 + Math.floor(d.getMilliseconds() / 10);
});
EM_JS(void, tmt_samples, (const float* samples, int count), {
    Module.tmtHost.samples(HEAPF32.subarray(samples >> 2, (samples >> 2) + count));
});
EM_JS(int, tmt_granted, (double sample), { return Module.tmtHost.granted(sample) ? 1 : 0; });
// The one suspension: the stack unwinds to the page and comes back once the
// sound output has been granted up to sample.
EM_ASYNC_JS(void, tmt_wait_for_sample, (double sample), { await Module.tmtHost.waitForSample(sample); });
// Retrace n, due at sample; the picture (R, G, B, A bytes, as a canvas
// holds them) only when it changed.
EM_JS(void, tmt_retrace, (double n, double sample, const std::uint8_t* rgba, int width, int height), {
    Module.tmtHost.retrace(n, sample, rgba ? HEAPU8.subarray(rgba, rgba + width * height * 4) : null, width, height);
});
// The samples and retraces that follow belong to a new pass, which starts at this sample.
EM_JS(void, tmt_new_timeline, (double sample), { Module.tmtHost.newTimeline(sample); });
// The viewer's next input: 0 none, 1 a key (its KeyboardEvent.key in out, and
// +8 when it repeats, +16 with Alt), 2 a click, 3 a seek to the retrace given
// (the page's position slider).
EM_JS(int, tmt_next_input, (char* out, int size, double* retrace), {
    const input = Module.tmtHost.nextInput();
    if (!input) return 0;
    stringToUTF8(input.key || "", out, size);
    HEAPF64[retrace >> 3] = input.retrace || 0;
    return input.kind + (input.repeat ? 8 : 0) + (input.alt ? 16 : 0);
});
EM_JS(void, tmt_hold, (int held), { Module.tmtHost.hold(held !== 0); });
EM_JS(void, tmt_step, (), { Module.tmtHost.step(); });
EM_JS(double, tmt_shown_retrace, (), { return Module.tmtHost.shownRetrace(); });
EM_JS(void, tmt_volume, (float gain), { Module.tmtHost.setVolume(gain); });
EM_JS(void, tmt_speed, (double speed), { Module.tmtHost.setSpeed(speed); });
EM_JS(void, tmt_fullscreen, (int on), { Module.tmtHost.setFullscreen(on !== 0); });
EM_JS(int, tmt_is_fullscreen, (), { return document.fullscreenElement ? 1 : 0; });
EM_JS(void, tmt_title, (const char* text, int length), { document.title = UTF8ToString(text, length); });
EM_JS(void, tmt_save_picture, (const char* file, double retrace), {
    Module.tmtHost.savePicture(UTF8ToString(file), retrace);
});
EM_JS(void, tmt_console, (const char* text, int length), {
    Module.tmtHost.console(UTF8ToString(text, length));
});
EM_JS(void, tmt_finished, (int code, const char* digest), {
    Module.tmtHost.finished(code, digest ? UTF8ToString(digest) : "");
});
// clang-format on

// By the character a key types, so that "s" is "s" on any layout.
ViewerKey KeyNamed(std::string_view key, bool alt) {
    struct Name {
        std::string_view name;
        ViewerKey key;
    };
    static constexpr Name Names[] = {
        {" ", ViewerKey::Space},
        {"Escape", ViewerKey::Escape},
        {".", ViewerKey::Period},
        {",", ViewerKey::Comma},
        {"s", ViewerKey::S},
        {"S", ViewerKey::S},
        {"m", ViewerKey::M},
        {"M", ViewerKey::M},
        {"f", ViewerKey::F},
        {"F", ViewerKey::F},
        {"q", ViewerKey::Q},
        {"Q", ViewerKey::Q},
        {"9", ViewerKey::Nine},
        {"0", ViewerKey::Zero},
        {"F11", ViewerKey::F11},
        {"ArrowLeft", ViewerKey::Left},
        {"ArrowRight", ViewerKey::Right},
        {"PageUp", ViewerKey::PageUp},
        {"PageDown", ViewerKey::PageDown},
        {"Home", ViewerKey::Home},
        {"End", ViewerKey::End},
        {"ArrowUp", ViewerKey::Up},
        {"ArrowDown", ViewerKey::Down},
        {"[", ViewerKey::LeftBracket},
        {"]", ViewerKey::RightBracket},
        {"Backspace", ViewerKey::Backspace},
    };
    if (key == "Enter") return alt ? ViewerKey::AltEnter : ViewerKey::Enter;
    for (const Name& n : Names)
        if (n.name == key) return n.key;
    return ViewerKey::Other;
}

}  // namespace

WebHost::WebHost() {
    fast_ = tmt_option_fast() != 0;
    loop_ = tmt_option_loop() != 0;
    char start[64];
    tmt_option_start(start, sizeof start);
    start_ = start;
    const int time = tmt_option_time();
    fixedTime_ = time >= 0;
    // The browser's clock is read once, at the start: every pass of a seek
    // then replays the same run and announces the same name.
    startOfDay_ = TimeOfDayFromHundredths(fixedTime_ ? time : tmt_clock_time());
    KeepSound(true);
}

void WebHost::WaitRetraceEnd() { AdvanceToNextRetrace(); }

void WebHost::LetTimePass() { AdvanceToNextTick(); }

TimeOfDay WebHost::Now() {
    // The start advances with the run's own time, as on the virtual host.
    return TimeOfDayAfter(startOfDay_, TimeUnits());
}

void WebHost::ConsoleOut(std::string_view text) {
    if (fast_) digest_.AddConsole(text);
    tmt_console(text.data(), static_cast<int>(text.size()));
}

void WebHost::BeginPass(ReplayStop stop) {
    BackToStart();
    ReplayUntil(std::move(stop));
    // A replay is silent; its pass sounds from its stop.
    if (Replaying()) KeepSound(false);
    pictureSent_ = false;
}

void WebHost::PassOnInput() {
    char key[32];
    double retrace = 0;
    for (int code; (code = tmt_next_input(key, sizeof key, &retrace)) != 0;) {
        if (!viewer_) continue;
        ViewerInput input;
        const int kind = code & 7;
        input.kind = kind == 2   ? ViewerInput::Kind::Click
                     : kind == 3 ? ViewerInput::Kind::Seek
                                 : ViewerInput::Kind::Key;
        input.retrace = static_cast<std::int64_t>(retrace);
        input.key = KeyNamed(key, (code & 16) != 0);
        input.repeat = (code & 8) != 0;
        viewer_->OnInput(input);  // may raise a request that ends the wait
    }
}

void WebHost::HoldClocks() {
    held_ = true;
    tmt_hold(1);
}

void WebHost::RunClocks() {
    held_ = false;
    tmt_hold(0);
}

void WebHost::StepRetrace() {
    if (held_) tmt_step();
}

std::int64_t WebHost::ShownRetrace() const { return static_cast<std::int64_t>(tmt_shown_retrace()); }

void WebHost::SetVolume(float gain) { tmt_volume(gain); }

bool WebHost::SetSpeed(double speed) {
    const int pace = static_cast<int>(std::lround(speed * NormalPace));
    if (fast_ || pace < NormalPace / 4 || pace > NormalPace * 4) return false;
    // The samples already handed over play at the old pace: the new one is
    // heard as soon as they have been, within the page's lead.
    SetPace(pace);
    tmt_speed(speed);
    return true;
}

bool WebHost::StartAnew(std::int64_t runUnits) {
    // As if run again at the prompt: a fixed time of day has moved on with
    // the run, the browser's clock is read again.
    startOfDay_ = fixedTime_ ? TimeOfDayAfter(startOfDay_, runUnits) : TimeOfDayFromHundredths(tmt_clock_time());
    return true;
}

void WebHost::SetFullscreen(bool on) { tmt_fullscreen(on ? 1 : 0); }

bool WebHost::Fullscreen() const { return tmt_is_fullscreen() != 0; }

void WebHost::SavePicture(const std::string& file, std::int64_t retrace) {
    tmt_save_picture(file.c_str(), static_cast<double>(retrace));
}

void WebHost::SetTitle(std::string_view title) { tmt_title(title.data(), static_cast<int>(title.size())); }

void WebHost::BeforeEvent(std::int64_t t) {
    if (Replaying()) return;
    // Rendering the samples before an event with the speaker as it is changes
    // nothing: nothing can change the speaker between here and the event.
    RenderSoundTo(t);
    if (fast_) {
        digest_.AddSamples(Pcm().data(), Pcm().size());
        DropPcm();
        return;
    }
    PassOnInput();
    // (Asked again after input: a new speed counts on from the sound made.)
    while (!tmt_granted(static_cast<double>(SoundSampleAt(t)))) {
        // The samples cross to the page in one piece, just before each wait.
        HandOverSound();
        // Input ends a wait early, so that a held run still hears the viewer.
        tmt_wait_for_sample(static_cast<double>(SoundSampleAt(t)));
        PassOnInput();
    }
}

void WebHost::HandOverSound() {
    if (Pcm().empty()) return;
    tmt_samples(Pcm().data(), static_cast<int>(Pcm().size()));
    DropPcm();
}

void WebHost::RetraceEnded(std::int64_t n) {
    if (Replaying()) {
        if (!ReplayEndsAt(n)) return;
        KeepSoundFromNow();
        if (!fast_) tmt_new_timeline(static_cast<double>(PcmStart()));
    }
    if (fast_) {
        digest_.AddRetrace(n);
        return;
    }
    RenderDisplay(n, image_);
    const std::size_t pixels = static_cast<std::size_t>(image_.width) * static_cast<std::size_t>(image_.height);
    const bool whole = rgba_.size() != pixels * 4;
    if (whole) rgba_.assign(pixels * 4, 0);
    // Only the stretches RenderDisplay changed need their bytes swapped again.
    const auto convert = [this](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::uint32_t v = image_.argb[i];
            std::uint8_t* out = &rgba_[i * 4];
            out[0] = static_cast<std::uint8_t>(v >> 16);
            out[1] = static_cast<std::uint8_t>(v >> 8);
            out[2] = static_cast<std::uint8_t>(v);
            out[3] = 0xff;
        }
    };
    if (whole || image_.changedRows.size() != static_cast<std::size_t>(image_.height) + 1) {
        convert(0, pixels);
    } else {
        for (int y = 0; y < image_.height; ++y)
            for (std::uint32_t c = image_.changedRows[y]; c < image_.changedRows[y + 1]; ++c) {
                const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width);
                convert(row + image_.changes[c].first, row + image_.changes[c].second);
            }
    }
    const bool changed = whole || !pictureSent_ || !image_.changes.empty();
    pictureSent_ = true;
    tmt_retrace(static_cast<double>(n), static_cast<double>(SoundSampleAt(TimeUnits())),
                changed ? rgba_.data() : nullptr, image_.width, image_.height);
    if (viewer_) viewer_->OnShown(n);
}

void WebHost::Finish(int exitCode) {
    FinishSound();
    if (fast_) {
        digest_.AddSamples(Pcm().data(), Pcm().size());
        DropPcm();
        const std::string lines = digest_.Lines() + "exit " + std::to_string(exitCode) + "\n";
        tmt_finished(exitCode, lines.c_str());
        return;
    }
    HandOverSound();
    tmt_finished(exitCode, nullptr);
}
