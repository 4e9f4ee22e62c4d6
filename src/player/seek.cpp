#include "player/seek.h"

#include <algorithm>
#include <array>

#include "platform/host.h"
#include "player/values.h"
#include "timing/clocks.h"

namespace {

constexpr std::array<std::string_view, 6> SceneNames = {"intro", "head", "lines", "textmode", "announce", "end"};

// The last retrace to end at or before time t.
std::int64_t RetraceAtUnits(__int128 t) { return t <= 0 ? 0 : static_cast<std::int64_t>(t / RetracePeriodUnits); }

}  // namespace

std::string_view DemoSceneName(DemoScene scene) { return SceneNames[static_cast<std::size_t>(scene)]; }

std::optional<DemoScene> DemoSceneNamed(std::string_view name) {
    for (std::size_t i = 0; i < SceneNames.size(); ++i)
        if (SceneNames[i] == name) return static_cast<DemoScene>(i);
    return std::nullopt;
}

std::optional<SeekTarget> ParseWhen(std::string_view text) {
    if (const auto scene = DemoSceneNamed(text)) return SeekTarget{0, scene};
    if (!text.empty() && text.front() == 'r') {
        const auto n = ParseDigits(text.substr(1), 9);
        if (!n) return std::nullopt;
        return SeekTarget{*n, std::nullopt};
    }
    // Seconds, exactly: whole and fraction digits as one rational number of
    // time units, so "0.0143" and "30.5" land where the timeline says.
    const std::size_t point = text.find('.');
    const auto whole = ParseDigits(text.substr(0, point), 6);
    if (!whole) return std::nullopt;
    __int128 numerator = *whole, denominator = 1;
    if (point != std::string_view::npos) {
        const std::string_view fraction = text.substr(point + 1);
        const auto digits = ParseDigits(fraction, 6);
        if (!digits) return std::nullopt;
        for (std::size_t i = 0; i < fraction.size(); ++i) denominator *= 10;
        numerator = numerator * denominator + *digits;
    }
    return SeekTarget{RetraceAtUnits(numerator * TimeUnitsPerSecond / denominator), std::nullopt};
}

std::int64_t RetraceAfter(std::int64_t n, std::int64_t milliseconds) {
    // The nearest retrace, not the last before: steps back and forth come home.
    const __int128 t = static_cast<__int128>(RetraceTime(n)) +
                       static_cast<__int128>(milliseconds) * TimeUnitsPerSecond / 1000 + RetracePeriodUnits / 2;
    return RetraceAtUnits(t);
}

ReplayStop StopAt(const SeekTarget& target) {
    if (target.scene) return [scene = *target.scene](std::int64_t) { return currentScene == scene; };
    return [retrace = target.retrace](std::int64_t n) { return n >= retrace || currentScene == DemoScene::End; };
}

int RunDemoWithSeeks(ReplayingHost& host, std::optional<SeekTarget> start, const std::function<void()>& afterwards) {
    std::optional<SeekTarget> target = start;
    for (;;) {
        try {
            // The tone stops on every way out of a pass, a seek's included.
            struct SoundOff {
                ~SoundOff() { ShutDownSound(); }
            } soundOff;
            // The host first, so that its clocks are still while the program is reset.
            host.BeginPass(target ? StopAt(*target) : ReplayStop{});
            ResetProgramState();
            const int code = RunDemo();
            if (afterwards) afterwards();
            return code;
        } catch (const SeekRequest& request) {
            target = request.target;
        } catch (const BreakRequest& request) {
            return request.exitCode;
        }
    }
}
