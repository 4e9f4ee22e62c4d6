// The tune and its timer-interrupt player, driven tick by tick on the virtual host.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace {

class MusicTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        StartTune(0);
    }
    void TearDown() override {
        RestoreTimerHandler();
        StopTone();
        MachineTest::TearDown();
    }
    // Lets virtual time run to the next timer tick, and through it.
    void NextTick() {
        const std::int64_t before = host.Ticks();
        host.LetTimePass();
        ASSERT_EQ(host.Ticks(), before + 1);
    }
    static std::uint32_t DivisorOf(int note) { return 1193181u / NoteTable[note]; }
};

TEST_F(MusicTest, WhileMusicIsOffTheHandlerOnlyChains) {
    StartTone(1000);  // a tone the handler must leave alone
    for (int k = 1; k <= 12; ++k) {
        NextTick();
        EXPECT_EQ(systemTicks.load(), std::uint32_t(k));
        EXPECT_EQ(musicTick.load(), 0);
        EXPECT_EQ(musicRow.load(), 1);
        EXPECT_TRUE(Speaker().sounding);
        EXPECT_EQ(Speaker().divisor, 1193181u / 1000);
    }
    StopTone();
    NextTick();
    EXPECT_FALSE(Speaker().sounding);
}

TEST_F(MusicTest, TicksSoundOneVoiceEachAndMoveTheRowOnTheFourth) {
    musicOn.store(1);
    constexpr int Rest = -1;
    // State after tick k of the tune: the note sounding (or a rest), musicRow, musicTick.
    struct Tick {
        int k, note, row, tick;
    } expected[] = {
        {1, 24, 1, 1},    {2, 48, 1, 2},      {3, 51, 1, 3},      {4, 55, 2, 4},      // row 1's chord
        {5, 36, 2, 1},    {6, Rest, 2, 2},    {7, Rest, 2, 3},    {8, Rest, 3, 4},    // row 2: bass alone
        {253, 41, 64, 1}, {254, Rest, 64, 2}, {255, Rest, 64, 3}, {256, Rest, 1, 4},  // row 64, the wrap
        {257, 24, 1, 1},  {261, 36, 2, 1},                                            // the second pass
    };
    int k = 0;
    for (const Tick& e : expected) {
        while (k < e.k) {
            NextTick();
            ++k;
        }
        EXPECT_EQ(systemTicks.load(), std::uint32_t(k)) << "tick " << k;
        EXPECT_EQ(musicRow.load(), e.row) << "tick " << k;
        EXPECT_EQ(musicTick.load(), e.tick) << "tick " << k;
        const SpeakerState s = Speaker();
        EXPECT_EQ(s.sounding, e.note != Rest) << "tick " << k;
        if (e.note != Rest) {
            EXPECT_EQ(s.divisor, DivisorOf(e.note)) << "tick " << k;
        }
    }
}

TEST_F(MusicTest, CountersStayInRangeAndEveryPassRepeats) {
    musicOn.store(1);
    std::vector<SpeakerState> firstPass;
    for (int k = 1; k <= 3 * 256; ++k) {
        const std::uint8_t rowBefore = musicRow.load();
        NextTick();
        const std::uint8_t tick = musicTick.load(), row = musicRow.load();
        ASSERT_GE(row, 1);
        ASSERT_LE(row, 64);
        ASSERT_GE(tick, 1);
        ASSERT_LE(tick, 4);
        // The row moves on exactly in the tick that sounds voice 4.
        EXPECT_EQ(row != rowBefore, tick == 4) << "tick " << k;
        EXPECT_EQ(row, 1 + (k / 4) % 64) << "tick " << k;
        const SpeakerState s = Speaker();
        if (k <= 256) {
            firstPass.push_back(s);
        } else {
            const SpeakerState& f = firstPass[(k - 1) % 256];
            EXPECT_EQ(s.sounding, f.sounding) << "tick " << k;
            if (s.sounding) {
                EXPECT_EQ(s.divisor, f.divisor) << "tick " << k;
            }
        }
    }
}

TEST(MusicPatternTest, VoiceMajorLayoutAndTellingEntries) {
    ASSERT_EQ(sizeof MusicPattern, 512u);
    std::uint8_t bytes[512];
    std::memcpy(bytes, MusicPattern, sizeof bytes);
    // Voice v, row r at byte 128 (v - 1) + 2 (r - 1): note, then gate.
    struct Entry {
        int voice, row, note;
    } entries[] = {{1, 1, 24},  {2, 1, 48}, {3, 1, 51},  {4, 1, 55},  {1, 2, 36},  {2, 2, 0},
                   {1, 64, 41}, {4, 64, 0}, {4, 57, 63}, {2, 49, 51}, {3, 46, 53}, {4, 33, 60}};
    for (const Entry& e : entries) {
        const int at = 128 * (e.voice - 1) + 2 * (e.row - 1);
        EXPECT_EQ(bytes[at], e.note) << "voice " << e.voice << " row " << e.row;
        EXPECT_EQ(bytes[at + 1], e.note ? 111 : 0) << "voice " << e.voice << " row " << e.row;
    }
}

TEST(MusicPatternTest, ShapeOfTheTune) {
    int sounding[4] = {};
    int lowest = 255, highest = 0;
    for (int v = 0; v < 4; ++v)
        for (int r = 0; r < 64; ++r) {
            const PatternEntry& e = MusicPattern[64 * v + r];
            if (e.gate == 0) {
                EXPECT_EQ(e.note, 0) << "voice " << v + 1 << " row " << r + 1;
                continue;
            }
            EXPECT_EQ(e.gate, 111);
            ++sounding[v];
            lowest = std::min<int>(lowest, e.note);
            highest = std::max<int>(highest, e.note);
        }
    // Voice 1, the bass, never rests: 139 entries sound, 117 rest.
    EXPECT_EQ(sounding[0], 64);
    EXPECT_EQ(sounding[0] + sounding[1] + sounding[2] + sounding[3], 139);
    EXPECT_EQ(lowest, 24);
    EXPECT_EQ(highest, 63);
    // Voices 2 to 4 are a chord: on any row all three sound, stacked upwards, or all three rest.
    for (int r = 0; r < 64; ++r) {
        const PatternEntry &a = MusicPattern[64 + r], &b = MusicPattern[128 + r], &c = MusicPattern[192 + r];
        const bool chord = a.gate != 0;
        EXPECT_EQ(b.gate != 0, chord) << "row " << r + 1;
        EXPECT_EQ(c.gate != 0, chord) << "row " << r + 1;
        if (chord) {
            EXPECT_LT(a.note, b.note) << "row " << r + 1;
            EXPECT_LT(b.note, c.note) << "row " << r + 1;
        }
    }
}

}  // namespace
