#include "player/model_path.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "demo/demo.h"
#include "head/head.h"

namespace {

// Only a regular file counts: a directory named head.rwx would read as empty.
bool IsModel(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::filesystem::path FindHeadModel() {
    if (IsModel("head.rwx")) return "head.rwx";
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    for (const std::filesystem::path& candidate :
         {exe.parent_path() / "head.rwx", exe.parent_path() / TMT_MODEL_FROM_BIN / "head.rwx"})
        if (IsModel(candidate)) return candidate;
    return {};
}

void UseHeadModel(const char* program) {
    static std::string model;  // headModelPath points into it for the whole run
    model = FindHeadModel().string();
    headModelPath = model.empty() ? nullptr : model.c_str();
    if (model.empty())
        std::fprintf(stderr,
                     "%s: head.rwx not found (current directory, beside the program, ../share/tmt-preview); "
                     "the head scene runs without a model\n",
                     program);
}

void ModelReport::AtRetrace() {
    if (done_ || currentScene != DemoScene::Head) return;
    done_ = true;
    if (headModelPath == nullptr || Mesh.faceCount > 0) return;  // a missing model was reported at start-up
    std::error_code error;
    const auto bytes = std::filesystem::file_size(headModelPath, error);
    std::fprintf(
        stderr,
        "%s: %s gave no faces (read %lld bytes: %d vertices, 0 faces); the head scene shows only its captions\n",
        program_.c_str(), headModelPath, error ? -1LL : static_cast<long long>(bytes),
        static_cast<int>(Mesh.vertexCount));
}
