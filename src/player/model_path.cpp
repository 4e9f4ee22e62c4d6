/*
 * Picks the head model from a list of candidate places, hands its path to the demo and later
 * reports on what the head scene made of it. Each candidate is checked with stat and a trial open,
 * and the first usable one wins; the reasons the earlier ones failed travel with it in a
 * ModelChoice, from which the start-up message is built. UseHeadModel publishes the path through
 * the global headModelPath. ModelReport then reads that path and the counts in Mesh once the head
 * scene is the current one.
 */
#include "player/model_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <system_error>

#include "demo/demo.h"
#include "head/head.h"

namespace {

// Asked only about modes that are not regular files. stat follows symbolic links, so a link is
// named after its target, and the last line covers whatever is left.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Why path cannot be the model, or empty when it can. A missing file gives
// "-": it is passed over without a word. Nothing but a regular file is ever
// opened, and that without blocking, so a FIFO cannot stall the start.
std::string Unusable(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // ENOTDIR, a path that runs through something that is no directory, counts as missing too.
        // Other failures, such as a link loop or a directory that may not be searched, are
        // reported.
        if (errno == ENOENT || errno == ENOTDIR) return "-";
        return "cannot open " + path.string() + ": " + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) return path.string() + " is " + KindOf(info.st_mode) + ", not a model";
    // A file of exactly MaxModelBytes still passes.
    if (info.st_size > MaxModelBytes)
        return path.string() + " is " + std::to_string(info.st_size) + " bytes, far more than any model the head " +
               "can hold (" + std::to_string(MaxVertices) + " vertices, " + std::to_string(MaxFaces) +
               " faces): not read";
    // A trial open, to find missing read permission now. O_NONBLOCK matters if the path has become
    // a FIFO since the stat.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path.string() + ": " + std::strerror(errno);
    close(fd);
    return {};
}

}  // namespace

ModelChoice ChooseHeadModel(const std::vector<std::filesystem::path>& candidates) {
    ModelChoice choice;
    for (const std::filesystem::path& candidate : candidates) {
        const std::string why = Unusable(candidate);
        if (why.empty()) {
            choice.path = candidate;
            break;
        }
        // With a missing file, a directory and a good file as candidates, passedOver ends with one
        // entry, the directory's, and path is the third.
        if (why != "-") choice.passedOver.push_back(why);
    }
    return choice;
}

std::vector<std::filesystem::path> HeadModelPlaces() {
    std::vector<std::filesystem::path> places = {"head.rwx"};
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, only the current directory is searched.
    if (!error) {
        places.push_back(exe.parent_path() / "head.rwx");
        places.push_back(exe.parent_path() / TMT_MODEL_FROM_BIN / "head.rwx");
    }
    return places;
}

std::filesystem::path FindHeadModel() { return ChooseHeadModel(HeadModelPlaces()).path; }

std::string ModelChoiceLine(const char* program, const ModelChoice& choice) {
    // Silent only when a model was found and nothing was passed over with a reason.
    if (choice.passedOver.empty() && !choice.path.empty()) return {};
    std::string line = program;
    line += ": ";
    if (choice.passedOver.empty()) {
        line += "head.rwx not found (current directory, beside the program, ../share/tmt-preview)";
    } else {
        // Reasons are joined by "; ", so two rejected files still make one line.
        for (std::size_t k = 0; k < choice.passedOver.size(); ++k) line += (k > 0 ? "; " : "") + choice.passedOver[k];
    }
    line +=
        choice.path.empty() ? "; the head scene runs without a model" : "; using " + choice.path.string() + " instead";
    return line + "\n";
}

void UseHeadModel(const char* program) {
    static std::string model;  // headModelPath points into it for the whole run
    const ModelChoice choice = ChooseHeadModel(HeadModelPlaces());
    // With none, an empty path: the scene then reads nothing, not the current directory's head.rwx.
    model = choice.path.string();
    // Taken after the assignment, which may move the string's buffer.
    headModelPath = model.c_str();
    const std::string line = ModelChoiceLine(program, choice);
    if (!line.empty()) std::fputs(line.c_str(), stderr);
}

void ModelReport::AtRetrace() {
    if (done_ || currentScene != DemoScene::Head) return;
    // Set before the checks below, so the report is made at most once, whatever they find.
    done_ = true;
    if (headModelPath == nullptr || *headModelPath == '\0') return;  // a missing model was reported at start-up
    if (Mesh.verticesLeftOut > 0 || Mesh.facesLeftOut > 0) {
        std::fprintf(stderr,
                     "%s: %s holds more than the head can: %ld vertices and %ld faces past the first %d and %d "
                     "left out\n",
                     program_.c_str(), headModelPath, Mesh.verticesLeftOut, Mesh.facesLeftOut, MaxVertices, MaxFaces);
        return;
    }
    // Reached only when nothing was left out, so a run gets one of the two messages at most.
    if (Mesh.faceCount > 0) return;
    // The error_code form does not throw if the file has gone since; the size is then given as -1.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(headModelPath, error);
    std::fprintf(
        stderr,
        "%s: %s gave no faces (read %lld bytes: %d vertices, 0 faces); the head scene shows only its captions\n",
        program_.c_str(), headModelPath, error ? -1LL : static_cast<long long>(bytes),
        static_cast<int>(Mesh.vertexCount));
}
