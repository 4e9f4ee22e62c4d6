// Where the programs find the head model.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// head.rwx in the current directory (a model of the user's own takes the
// shipped one's place), else beside the executable (a build tree), else in the
// data folder of an install, ../share/tmt-preview from the executable, so that
// an install under any prefix works, also once moved. Empty when none is found.
std::filesystem::path FindHeadModel();
// Those three places, in that order.
std::vector<std::filesystem::path> HeadModelPlaces();

// The first of the candidates that can be the model, and why each one before
// it could not (a missing file is passed over without a reason): a special
// file (directory, FIFO, device, link loop), a file that does not open, one
// far larger than any model the head can hold (refused before it is read).
struct ModelChoice {
    std::filesystem::path path;  // empty: none
    std::vector<std::string> passedOver;
};
ModelChoice ChooseHeadModel(const std::vector<std::filesystem::path>& candidates);
// The one line a program prints for a choice ("program: ...; using X instead"), or empty.
std::string ModelChoiceLine(const char* program, const ModelChoice& choice);

// Gives the head scene FindHeadModel's model. With none, says so at once, on
// standard error and in the program's own name ("tmt-capture: ..."): the scene
// would otherwise run blank 13 s later without a word.
void UseHeadModel(const char* program);

// Watches a run for the head scene's reading of the model: the first retrace
// of the scene comes after it, and a model that gave no faces, or held more
// than the head can, gets one line naming the file and what was read. The scene runs on, showing only its
// captions, as the demo always did.
class ModelReport {
public:
    explicit ModelReport(std::string program) : program_(std::move(program)) {}
    void AtRetrace();

private:
    std::string program_;
    bool done_ = false;
};
