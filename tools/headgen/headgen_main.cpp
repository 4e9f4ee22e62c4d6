// headgen: writes the demo's head model.
//   headgen FILE           writes the model to FILE
//   headgen --check FILE   exits 1 unless FILE holds what headgen would write
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "head_model.h"

namespace {

constexpr double Radius = 0.94;

// Same faces (in any order: near-equal depths may sort either way on
// another compiler) and the same vertices to within the printed precision.
bool SameModel(const Model& a, const Model& b) {
    if (a.vertices.size() != b.vertices.size() || a.faces.size() != b.faces.size()) return false;
    for (std::size_t k = 0; k < a.vertices.size(); ++k) {
        const Vec3 d = a.vertices[k] - b.vertices[k];
        if (std::fabs(d.x) > 2e-4 || std::fabs(d.y) > 2e-4 || std::fabs(d.z) > 2e-4) return false;
    }
    auto key = [](const Model& m) {
        std::vector<std::vector<int>> out;
        for (const ModelFace& f : m.faces) out.push_back({f.count, f.corner[0], f.corner[1], f.corner[2], f.corner[3]});
        std::sort(out.begin(), out.end());
        return out;
    };
    return key(a) == key(b);
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: headgen FILE | headgen --check FILE\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    const Model m = BuildHeadModel(Radius);
    const std::vector<std::string> problems = ModelProblems(m);
    for (const std::string& p : problems) std::fprintf(stderr, "headgen: %s\n", p.c_str());
    if (!problems.empty()) return 1;

    if (check) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        Model stored;
        if (!in || !ParseModelText(text.str(), stored) || !SameModel(m, stored)) {
            std::fprintf(stderr, "headgen: %s is not what headgen makes; run headgen %s\n", path, path);
            return 1;
        }
        return 0;
    }
    std::ofstream out(path, std::ios::binary);
    out << ModelText(m);
    if (!out) {
        std::fprintf(stderr, "headgen: cannot write %s\n", path);
        return 1;
    }
    int quads = 0;
    for (const ModelFace& f : m.faces) quads += f.count == 4;
    std::fprintf(stderr, "headgen: %zu vertices, %zu faces (%d quads, %zu triangles), radius %.2f\n", m.vertices.size(),
                 m.faces.size(), quads, m.faces.size() - quads, Radius);
    return 0;
}
