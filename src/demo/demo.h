// The demo's entry: builds the tables, runs the intro and the four scenes,
// restores the machine and prints the closing text.
#pragma once

#include <cstdint>
#include <string_view>

// Which part of the run the main flow is in; read by the capture's timeline
// and by the player (seeks from part to part, the report on the model).
enum class DemoScene : std::uint8_t { Intro, Head, Lines, TextMode, Announce, End };
extern DemoScene currentScene;

extern const std::string_view IntroCaptions[6];
extern const std::string_view ClosingText[10];

int RunDemo();

// Restores the timer handler and silences the speaker; safe to call at any
// point, also when the run ends early.
void ShutDownSound();

// Every program-wide variable back to its value at program load, so that a
// test or a capture can run the demo more than once in one process.
void ResetProgramState();
