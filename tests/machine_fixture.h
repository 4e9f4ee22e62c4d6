// The set-up the tests share: the program as it is at load, a virtual host
// active, and what the demo builds before its first scene. A test that needs
// more adds it in its own SetUp, after MachineTest's.
#pragma once

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "host/virtual/virtual_host.h"
#include "music/music.h"
#include "platform/frame.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "trig/trig.h"

// The program as at load, with host the active one until the scope ends.
class MachineScope {
public:
    explicit MachineScope(Host& host) {
        ResetProgramState();
        SetHost(&host);
    }
    ~MachineScope() { SetHost(nullptr); }
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;
};

// The tables and the frame, as RunDemo makes them before the intro.
inline void BuildDemoTables() {
    BuildGeometryTables();
    AllocateFrameBuffer();
}

// The tune as the demo sets it up: the pattern, the note table, four ticks a
// row and musicOn; StartTune also installs the handler, as the demo does once
// all of these are set.
inline void PrepareTune(std::uint8_t on) {
    activePattern = MusicPattern;
    BuildNoteTable();
    ticksPerRow.store(4);
    musicOn.store(on);
}
inline void StartTune(std::uint8_t on) {
    PrepareTune(on);
    InstallTimerHandler(&MusicTimerHandler);
}

// A test on the machine: the program as at load, the virtual host active,
// the tables built and the frame allocated.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        SetHost(&host);
        BuildDemoTables();
    }
    void TearDown() override { SetHost(nullptr); }

    VirtualHost host;
};
