// Frames and screenshots as PNG files, one writer for every program, so that
// a screenshot in the window and a capture's frame of the same retrace are
// the same file. Each PNG says how it is shown: its pHYs chunk gives the
// pixel aspect that makes the whole picture 4:3, as the monitor showed it.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "monitor/frame_snapshot.h"

// Throw std::runtime_error naming the file when it cannot be written. Each
// file is written whole under a temporary name and renamed into place, so a
// failure leaves what stood at the name before, and a link there is replaced,
// never written through.
void WriteFramePng(const std::filesystem::path& path, const FrameSnapshot& frame);
// The machine's screen now, as shown at that retrace.
void WriteFramePng(const std::filesystem::path& path, std::int64_t retrace);
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// The PNG of a snapshot, in memory: the bytes WriteFramePng writes.
void EncodeFramePng(const FrameSnapshot& frame, std::vector<std::uint8_t>& png);
// Gives a palettised PNG made by EncodeFramePng another palette (and its
// chunk's CRC): the bytes EncodeFramePng would make with that DAC. False,
// with png untouched, if it has no palette chunk where libpng puts it.
bool RepaintPng(std::vector<std::uint8_t>& png, const Palette& dac);

// pHYs's pixels per unit across and down for a width x height picture shown
// at 4:3, in lowest terms: 6:5 for 320x200, 27:20 for 720x400, 1:1 for 4:3.
void FourThreePixelsPerUnit(int width, int height, unsigned& across, unsigned& down);
