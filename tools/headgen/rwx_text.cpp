// The model as RenderWare script text: the few statements the demo reads,
// in a model and clump bracket that it skips. DOS line ends throughout.
#include <cstdio>
#include <sstream>

#include "head_model.h"

namespace {

// Four decimals, trailing zeros dropped: a ten-thousandth of a unit is a
// hundredth of a pixel at the scene's scale.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

std::string ModelText(const Model& m) {
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\r\n"; };
    line("ModelBegin");
    line("ClumpBegin");
    line("# A head on its neck; z is up and the face looks along +y.");
    for (const Vec3& p : m.vertices) line("Vertex " + Number(p.x) + " " + Number(p.y) + " " + Number(p.z));
    for (const ModelFace& f : m.faces) {
        std::string s = f.count == 4 ? "Quad" : "Triangle";
        for (int k = 0; k < f.count; ++k) {
            s += ' ';
            s += std::to_string(f.corner[k] + 1);
        }
        line(s);
    }
    line("ClumpEnd");
    line("ModelEnd");
    return out;
}

bool ParseModelText(const std::string& text, Model& m) {
    m = {};
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::istringstream words(raw);
        std::string key;
        words >> key;
        if (key == "Vertex") {
            Vec3 p;
            if (!(words >> p.x >> p.y >> p.z)) return false;
            m.vertices.push_back(p);
        } else if (key == "Triangle" || key == "Quad") {
            ModelFace f{{0, 0, 0, 0}, key == "Quad" ? 4 : 3};
            for (int k = 0; k < f.count; ++k) {
                if (!(words >> f.corner[k])) return false;
                --f.corner[k];
            }
            if (f.count == 3) f.corner[3] = f.corner[0];
            m.faces.push_back(f);
        }
    }
    for (const ModelFace& f : m.faces)
        for (int k = 0; k < 4; ++k)
            if (f.corner[k] < 0 || f.corner[k] >= static_cast<int>(m.vertices.size())) return false;
    return true;
}
