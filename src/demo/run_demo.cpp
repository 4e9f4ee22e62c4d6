// RunDemo: the whole run, from start-up to the closing text.
#include <atomic>

#include "demo/demo.h"
#include "head/head.h"
#include "music/music.h"
#include "platform/frame.h"
#include "platform/pc.h"
#include "scenes/scenes.h"
#include "text/text.h"
#include "trig/trig.h"

DemoScene currentScene = DemoScene::Intro;

// All six are 24 characters, so each covers the one before cell for cell.
const std::string_view IntroCaptions[6] = {
    "prepare for the ultimate", "transcendental fluidity ", "  protocosmic infinity  ",
    " retrofacial stretchism ", "    THE MOLDY TOASTS    ", "        are back        ",
};

const std::string_view ClosingText[10] = {
    "this entire preview was made by ORB of THE MOLDY TOASTS",
    "",
    "as you may now have heard, I am the only member left in TMT - the other",
    "two coders have quit, because their stuff simply didn't have the sheer",
    "power of what you just witnessed.",
    "",
    "note: I hope the other groups who planned on entering the vorl'96 demo",
    "compo won't give up after seeing this - I know it's hard to compete",
    "when you already know you're going to be beaten, but remember that it's",
    "only after years of practice that one can achieve this level of perfection.",
};

namespace {
std::atomic<bool> handlerInstalled{false};
}

void ShutDownSound() {
    // Handler first: a tone stopped while it is still installed could sound again.
    if (handlerInstalled.exchange(false)) RestoreTimerHandler();
    StopTone();
}

int RunDemo() {
    activePattern = MusicPattern;
    BuildNoteTable();
    SetVideoMode(VideoGraphics);
    BuildGeometryTables();
    ReadPalette(savedPalette);
    AllocateFrameBuffer();

    currentScene = DemoScene::Intro;
    for (std::string_view caption : IntroCaptions) {
        FadeOut(4);
        WriteCentred(12, caption);  // invisible until the fade-in: the palette is black
        FadeIn(1);
    }

    // Both set before the handler's first tick.
    ticksPerRow.store(4);
    musicOn.store(0);
    InstallTimerHandler(&MusicTimerHandler);
    handlerInstalled.store(true);

    currentScene = DemoScene::Head;
    RunHeadScene();
    currentScene = DemoScene::Lines;
    RunLineCastingScene();
    currentScene = DemoScene::TextMode;
    RunTextModeScene();
    currentScene = DemoScene::Announce;
    RunAnnouncementScene();

    currentScene = DemoScene::End;
    SetVideoMode(VideoText25);
    ShutDownSound();
    for (std::string_view line : ClosingText) {
        ConsoleWrite(line);
        ConsoleWrite("\n");
    }
    return 0;
}

void ResetProgramState() {
    ResetMachine();
    ResetFrameState();
    ResetMusicState();
    ResetSceneState();
    currentScene = DemoScene::Intro;
    handlerInstalled.store(false);
}
