// The browser host: the emulated PC in a tab, one thread, paced by the sound.
// It runs the virtual host's own event order (ticks and retraces by time);
// before each event it hands the page the samples up to that event and, if
// the page's sound output has not been granted that far yet, waits for it in
// one suspension of the whole call stack (Asyncify). The samples played are
// the clock; each retrace's picture goes to the page stamped with its sample,
// and the page shows the newest one at or before the sample being heard.
// The page side is web_host.js; the audio output, web_audio_worklet.js.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "digest/run_digest.h"
#include "host/controls.h"
#include "host/replaying_host.h"
#include "monitor/display.h"
#include "platform/host.h"
#include "timing/virtual_time.h"

class WebHost : public Host, public HostControls, public ReplayingHost, private VirtualTime {
public:
    // Options come from the page (its address's query): a fast run in
    // virtual time that only fingerprints, and a fixed time of day.
    WebHost();

    void WaitRetraceEnd() override;
    void LetTimePass() override;
    TimeOfDay Now() override;
    void ConsoleOut(std::string_view text) override;
    // The player's controls. Held clocks stop the sound output where it is
    // heard (fading out), and with it the picture and the demo, which waits
    // for its clock; the viewer's input still reaches the player meanwhile.
    void SetViewer(Viewer* viewer) override { viewer_ = viewer; }
    void HoldClocks() override;
    void RunClocks() override;
    bool ClocksHeld() const override { return held_; }
    void StepRetrace() override;
    std::int64_t ShownRetrace() const override;
    void SetVolume(float gain) override;
    // The machine's time against the sound played: ticks and retraces in
    // their order, X times as fast; the tone keeps its pitch.
    bool SetSpeed(double speed) override;
    bool StartAnew(std::int64_t runUnits) override;
    std::string_view ClosingHint() const override { return "Enter or a click to close"; }
    void SetFullscreen(bool on) override;
    bool Fullscreen() const override;
    void SetTitle(std::string_view title) override;

    // The page's picture of that retrace as a PNG download named file (the
    // screenshot key; a tab has no current directory to write to).
    void SavePicture(const std::string& file, std::int64_t retrace);

    // A seek: the run starts again from the program's start and replays in
    // virtual time, silent and unseen, up to the stop; there the page drops
    // the sound and pictures it had queued and goes on from the stop at once.
    void BeginPass(ReplayStop stop) override;

    // The run is over: the last samples go to the page, then the exit code
    // (and, for a fast run, the fingerprints).
    void Finish(int exitCode);

    bool Fast() const { return fast_; }
    // The page asked for the run to start again after its closing screen.
    bool Loop() const { return loop_; }
    // Where the page asked the run to start (the player's WHEN), or empty.
    const std::string& Start() const { return start_; }

private:
    void BeforeEvent(std::int64_t t) override;
    void RetraceEnded(std::int64_t n) override;
    void HandOverSound();
    void PassOnInput();  // what the viewer did since the last look, to the player

    bool fast_ = false;
    bool loop_ = false;
    bool fixedTime_ = false;  // the page gave the time of day
    std::string start_;
    TimeOfDay startOfDay_{12, 0, 0, 0};
    DisplayImage image_;
    std::vector<std::uint8_t> rgba_;  // image_ as the canvas takes it
    bool pictureSent_ = false;        // the page has a picture to keep showing
    Viewer* viewer_ = nullptr;
    bool held_ = false;
    RunDigest digest_;
};
