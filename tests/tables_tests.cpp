// The lookup tables built at start: note frequencies, row offsets, sines and cosines.
#include <cmath>

#include <gtest/gtest.h>

#include "music/music.h"
#include "platform/frame.h"
#include "trig/trig.h"

namespace {

class TablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildNoteTable();
        BuildGeometryTables();
    }
};

TEST_F(TablesTest, NoteTableTellingValues) {
    // 48 is 321, not the 320 of a true octave: 1.0595 is a little sharp of a semitone.
    struct Case {
        int i, hz;
    } cases[] = {{0, 20},   {1, 21},   {2, 22},   {3, 24},   {12, 40},   {24, 80},
                 {36, 160}, {48, 321}, {60, 641}, {63, 763}, {101, 6858}};
    for (const Case& c : cases) EXPECT_EQ(NoteTable[c.i], c.hz) << "entry " << c.i;
}

TEST_F(TablesTest, NoteTableRisesAndEveryEntryCanSound) {
    // StartTone ignores 18 Hz and below; each entry is over 1 Hz above the one
    // before, so the table rises strictly and entry 101 is the largest.
    for (int i = 0; i < 102; ++i) {
        EXPECT_GT(NoteTable[i], 18) << i;
        if (i > 0) {
            EXPECT_GT(NoteTable[i], NoteTable[i - 1]) << i;
        }
    }
}

TEST_F(TablesTest, SinesAndCosinesAtTellingAngles) {
    // Index unit: half a degree.
    struct Case {
        const float* table;
        int i;
        float value;
    } exact[] = {{SinTable, 180, 1.0f},  {CosTable, 0, 1.0f},    {SinTable, 60, 0.5f},
                 {CosTable, 240, -0.5f}, {SinTable, 540, -1.0f}, {CosTable, 360, -1.0f}};
    for (const Case& c : exact) EXPECT_EQ(c.table[c.i], c.value) << c.i;
    // Where the value is 0 the angle's own rounding is all that is left.
    for (float v : {SinTable[360], CosTable[180]}) EXPECT_LE(std::fabs(v), 1e-19f);
}

TEST_F(TablesTest, ThreeTurnsRepeatTheSameAngles) {
    // Callers add two angles below 720 and index with the sum, up to 2159.
    for (int i = 0; i < 720; ++i) {
        for (int turn : {720, 1440}) {
            EXPECT_NEAR(SinTable[i + turn], SinTable[i], 1e-6f) << i + turn;
            EXPECT_NEAR(CosTable[i + turn], CosTable[i], 1e-6f) << i + turn;
        }
        EXPECT_NEAR(SinTable[i] * SinTable[i] + CosTable[i] * CosTable[i], 1.0f, 1e-6f) << i;
    }
}

TEST_F(TablesTest, RowOffsetsStepByOneRow) {
    EXPECT_EQ(RowOffsets[0], 0);
    EXPECT_EQ(RowOffsets[1], 320);
    EXPECT_EQ(RowOffsets[199], 63680);
}

}  // namespace
