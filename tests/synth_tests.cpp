// The speaker as heard: pitch, aliasing, level, edges and silence, measured
// from the PCM, alone and with the tune on the virtual host.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "machine_fixture.h"
#include "speaker/speaker_synth.h"
#include "timing/clocks.h"

namespace {

constexpr int Rate = AudioSampleRateHz;
constexpr int Delay = SpeakerSynth::DelaySamples;

std::vector<float> Tone(std::uint32_t divisor, int samples, int rate = Rate) {
    SpeakerSynth synth(rate);
    synth.SetState({true, divisor});
    std::vector<float> pcm(samples);
    synth.Render(pcm.data(), samples);
    return pcm;
}

double Peak(const float* x, int n) {
    double p = 0;
    for (int i = 0; i < n; ++i) p = std::max(p, double(std::fabs(x[i])));
    return p;
}

// Times (in samples) of the square's edges: the peaks of the slope, placed
// between samples by a parabola. The band-limited edge has one shape, so its
// steepest point marks it whatever the filters do to the level around it.
struct Edges {
    std::vector<double> rising, all;
};
Edges FindEdges(const float* x, int n) {
    std::vector<double> d(n, 0.0);
    double steepest = 0;
    for (int i = 1; i < n; ++i) {
        d[i] = double(x[i]) - x[i - 1];
        steepest = std::max(steepest, std::fabs(d[i]));
    }
    Edges e;
    for (int i = 2; i + 1 < n; ++i) {
        const double a = std::fabs(d[i - 1]), b = std::fabs(d[i]), c = std::fabs(d[i + 1]);
        // A gate's opening is half a swing and falls below this.
        if (b < 0.6 * steepest || b < a || b <= c) continue;
        const double t = i - 0.5 + 0.5 * (a - c) / (a - 2 * b + c);
        if (d[i] > 0) e.rising.push_back(t);
        e.all.push_back(t);
    }
    return e;
}

// Fundamental from the rising edges, in Hz; 0 when fewer than two.
double MeasuredHz(const float* x, int n, int rate = Rate) {
    const Edges e = FindEdges(x, n);
    if (e.rising.size() < 2) return 0;
    return (e.rising.size() - 1) * double(rate) / (e.rising.back() - e.rising.front());
}

double PitHz(std::uint32_t divisor) { return PitClockHz / divisor; }

// In place, radix 2; re and im hold a power-of-two count of values.
void Fft(std::vector<double>& re, std::vector<double>& im) {
    const std::size_t n = re.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::acos(-1.0) / double(len);
        for (std::size_t j = 0; j < len / 2; ++j) {
            const double wr = std::cos(angle * double(j)), wi = std::sin(angle * double(j));
            for (std::size_t i = j; i < n; i += len) {
                const std::size_t k = i + len / 2;
                const double vr = re[k] * wr - im[k] * wi, vi = re[k] * wi + im[k] * wr;
                re[k] = re[i] - vr;
                im[k] = im[i] - vi;
                re[i] += vr;
                im[i] += vi;
            }
        }
    }
}

// How far below the fundamental (dB) the strongest component lies that is
// not a harmonic of f0. Blackman-Harris window: its sidelobes (-92 dB) are
// the floor of the measurement.
double AliasFloorDb(const float* x, int n, double f0) {
    std::vector<double> re(n), im(n, 0.0);
    const double tau = 2 * std::acos(-1.0);
    for (int i = 0; i < n; ++i) {
        const double u = tau * i / (n - 1);
        re[i] = x[i] * (0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u));
    }
    Fft(re, im);
    const double binHz = double(Rate) / n;
    const double guard = 5 * binHz;  // the window's main lobe, and a bin
    double fundamental = 0, spur = 0;
    for (int i = 1; i < n / 2; ++i) {
        const double f = i * binHz, m = std::hypot(re[i], im[i]);
        const double k = std::round(f / f0);
        if (k == 1 && std::fabs(f - f0) < guard) fundamental = std::max(fundamental, m);
        if ((k >= 1 && std::fabs(f - k * f0) < guard) || f < guard) continue;
        spur = std::max(spur, m);
    }
    return 20 * std::log10(fundamental / spur);
}

TEST(SpeakerSynthTest, SteadyToneHasThePitFrequencyOfItsDivisor) {
    struct Case {
        int rate;
        std::uint32_t divisor;
    } cases[] = {{48000, 1563}, {48000, 14914}, {48000, 173}, {48000, 65536},  // 763, 80, 6858, 18.2 Hz
                 {44100, 1563}, {44100, 173},   {96000, 2711}};
    for (const Case& c : cases) {
        const std::vector<float> pcm = Tone(c.divisor, c.rate, c.rate);  // one second
        EXPECT_NEAR(MeasuredHz(pcm.data(), c.rate, c.rate) / PitHz(c.divisor), 1.0, 1e-4)
            << c.divisor << " at " << c.rate << " Hz";
    }
}

TEST(SpeakerSynthTest, NothingButHarmonicsWithin60DbOfTheFundamental) {
    // Every note of the tune (24..63), then on up the table to 6858 Hz.
    BuildNoteTable();
    std::vector<int> notes;
    for (int note = 24; note <= 63; ++note) notes.push_back(note);
    for (int note : {66, 72, 78, 84, 90, 96, 101}) notes.push_back(note);
    constexpr int Settle = 4800, Length = 8192;
    double worst = 1e9;
    for (int note : notes) {
        const std::uint32_t divisor = 1193181u / NoteTable[note];
        const std::vector<float> pcm = Tone(divisor, Settle + Length);
        const double floorDb = AliasFloorDb(pcm.data() + Settle, Length, PitHz(divisor));
        EXPECT_GE(floorDb, 60.0) << "note " << note;
        worst = std::min(worst, floorDb);
    }
    RecordProperty("worst_alias_floor_db", std::to_string(worst));
}

TEST(SpeakerSynthTest, NoToneComesNearFullScale) {
    BuildNoteTable();
    double loudest = 0;
    for (int note = 0; note <= 101; ++note) {
        const std::vector<float> pcm = Tone(1193181u / NoteTable[note], Rate / 8);
        const double peak = Peak(pcm.data(), int(pcm.size()));
        EXPECT_LT(peak, 0.5) << "note " << note;  // -6 dBFS
        loudest = std::max(loudest, peak);
    }
    EXPECT_GT(loudest, 0.25);  // -12 dBFS
    // Where a divisor is so small that its square lies wholly above Nyquist,
    // what is left must be next to nothing, not a whine folded down.
    const std::vector<float> ultrasonic = Tone(18, Rate / 4);
    EXPECT_LT(Peak(ultrasonic.data() + Rate / 8, Rate / 8), 1e-3);
}

TEST(SpeakerSynthTest, NewDivisorTakesOverAtTheNextHalfCycle) {
    // 2000 then 1000 clocks a cycle; the change lands mid-way through a half.
    struct Case {
        int changeAt;
    } cases[] = {{1000 + 20}, {1000 + 35}, {1001}};
    for (const Case& c : cases) {
        SpeakerSynth synth(Rate);
        std::vector<float> pcm(4000);
        synth.SetState({true, 2000});
        synth.Render(pcm.data(), c.changeAt);
        synth.SetState({true, 1000});
        synth.Render(pcm.data() + c.changeAt, 4000 - c.changeAt);
        const Edges e = FindEdges(pcm.data() + 200, 3800);
        ASSERT_GT(e.all.size(), 20u);
        int oldHalves = 0, newHalves = 0;
        for (std::size_t i = 1; i < e.all.size(); ++i) {
            const double clocks = (e.all[i] - e.all[i - 1]) * PitClockHz / Rate;
            // Only whole halves of either count: no half-cycle is cut short or stretched.
            const bool old = std::fabs(clocks - 1000) < 5, now = std::fabs(clocks - 500) < 5;
            EXPECT_TRUE(old || now) << "change at " << c.changeAt << ", half " << i << ": " << clocks << " clocks";
            EXPECT_FALSE(old && newHalves > 0) << "change at " << c.changeAt;
            oldHalves += old;
            newHalves += now;
        }
        EXPECT_GT(oldHalves, 0);
        EXPECT_GT(newHalves, 0);
    }
}

TEST(SpeakerSynthTest, OpeningTheGateRestartsTheCycleHigh) {
    // The same tone opened after silence and after an earlier tone sounds the
    // same from its first edge: the counter reloads, it does not run on.
    constexpr int On = 9600, Length = 4800;
    std::vector<float> fresh(On + Length), again(On + Length);
    {
        SpeakerSynth synth(Rate);
        synth.Render(fresh.data(), On);
        synth.SetState({true, 3000});
        synth.Render(fresh.data() + On, Length);
    }
    {
        SpeakerSynth synth(Rate);
        synth.SetState({true, 3000});
        synth.Render(again.data(), 1337);
        synth.SetState({false, 3000});
        synth.Render(again.data() + 1337, On - 1337);
        synth.SetState({true, 3000});
        synth.Render(again.data() + On, Length);
    }
    EXPECT_EQ(Peak(fresh.data(), On), 0.0);  // a closed gate is exact silence
    for (int i = On; i < On + Length; ++i) ASSERT_NEAR(again[i], fresh[i], 1e-4) << i;
    // The first swing is upwards, and only half a swing.
    const double top = *std::max_element(fresh.begin() + On, fresh.begin() + On + 40);
    EXPECT_GT(top, 0.4 * SpeakerSynth::Amplitude);
    EXPECT_GT(*std::min_element(fresh.begin() + On, fresh.begin() + On + 40), -0.01);
}

TEST(SpeakerSynthTest, SameSamplesHoweverTheCallsAreCut) {
    // The audio callback renders buffers of whatever size the device asks for
    // and may hand over the speaker state at every tick, changed or not.
    struct Change {
        int at;
        SpeakerState state;
    } script[] = {{0, {true, 1563}},    {2637, {true, 14914}},  {5274, {false, 14914}}, {7911, {true, 173}},
                  {8000, {true, 2711}}, {10548, {false, 2711}}, {13185, {false, 2711}}};
    constexpr int Total = 16000;
    auto render = [&](int chunk, bool repeatStates) {
        SpeakerSynth synth(Rate);
        std::vector<float> pcm(Total);
        int done = 0;
        SpeakerState current{false, 65536};
        for (std::size_t c = 0; c <= std::size(script); ++c) {
            const int until = c < std::size(script) ? script[c].at : Total;
            while (done < until) {
                const int n = std::min(chunk, until - done);
                if (repeatStates) synth.SetState(current);
                synth.Render(pcm.data() + done, n);
                done += n;
            }
            if (c < std::size(script)) synth.SetState(current = script[c].state);
        }
        return pcm;
    };
    const std::vector<float> whole = render(Total, false);
    for (int chunk : {1, 7, 512})
        for (bool repeat : {false, true}) EXPECT_EQ(render(chunk, repeat), whole) << chunk << " " << repeat;
}

// One pass of the tune on the virtual host, with the speaker state after each tick.
struct TunePass {
    std::vector<float> pcm;
    std::vector<SpeakerState> states;  // states[k - 1]: after tick k
    std::vector<int> notes;            // the note tick k sounds, or -1
};

const TunePass& Tune() {
    static const TunePass pass = [] {
        TunePass p;
        VirtualHost host;
        MachineScope machine(host);
        host.EnableAudio(true);
        StartTune(1);
        for (int k = 1; k <= 258; ++k) {  // two more, so tick 256 is heard to its end
            const int tick = musicTick.load() % 4 + 1, row = musicRow.load();
            const PatternEntry& e = MusicPattern[64 * (tick - 1) + row - 1];
            p.notes.push_back(e.gate ? e.note : -1);
            host.LetTimePass();
            p.states.push_back(Speaker());
        }
        RestoreTimerHandler();
        StopTone();
        p.pcm = host.Pcm();
        ResetProgramState();
        return p;
    }();
    return pass;
}

// Tick k's first sample: the first at or after k / 18.2065 s.
std::int64_t TickSample(int k) { return static_cast<std::int64_t>(std::ceil(k * double(Rate) / TimerTickHz)); }

TEST(TuneSoundTest, TicksFallOnTheirSamples) {
    const TunePass& tune = Tune();
    // The same states handed to a synthesiser of our own at the computed
    // samples give the host's stream sample for sample.
    SpeakerSynth reference(Rate);
    std::vector<float> pcm(tune.pcm.size());
    std::int64_t done = 0;
    double worstError = 0;
    for (int k = 1; k <= 258; ++k) {
        const std::int64_t at = TickSample(k);
        worstError = std::max(worstError, (at - k * double(Rate) / TimerTickHz) / Rate);
        reference.Render(pcm.data() + done, int(at - done));
        done = at;
        reference.SetState(tune.states[k - 1]);
    }
    ASSERT_EQ(std::int64_t(tune.pcm.size()), done);
    EXPECT_EQ(tune.pcm, pcm);
    EXPECT_LT(worstError, 1.0 / Rate);
    RecordProperty("worst_tick_error_us", std::to_string(worstError * 1e6));
}

TEST(TuneSoundTest, EachTickSoundsItsNoteOrNothing) {
    const TunePass& tune = Tune();
    constexpr int Settle = Rate / 50;  // 20 ms: the previous half-cycle, the filters' tail
    int sounding = 0;
    for (int k = 1; k <= 256; ++k) {
        const std::int64_t begin = TickSample(k) + Delay + Settle, end = TickSample(k + 1);
        const float* x = tune.pcm.data() + begin;
        const int n = int(end - begin);
        const int note = tune.notes[k - 1];
        if (note < 0) {
            EXPECT_LT(Peak(x, n), 1e-3) << "rest at tick " << k;  // -60 dBFS
            continue;
        }
        ++sounding;
        const double expected = PitHz(1193181u / NoteTable[note]);
        EXPECT_NEAR(MeasuredHz(x, n) / expected, 1.0, 0.005) << "note " << note << " at tick " << k;
    }
    EXPECT_EQ(sounding, 139);
}

TEST(TuneSoundTest, PeaksSixToTwelveDecibelsBelowFullScale) {
    const TunePass& tune = Tune();
    const double peak = Peak(tune.pcm.data(), int(tune.pcm.size()));
    EXPECT_GT(peak, 0.251);
    EXPECT_LT(peak, 0.501);
    RecordProperty("tune_peak_dbfs", std::to_string(20 * std::log10(peak)));
}

}  // namespace
