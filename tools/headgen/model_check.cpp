// Checks a model against what the demo's drawing needs of it.
#include <map>
#include <utility>

#include "head_model.h"

// Returns one message per failed test, so an empty list means the model passes; headgen writes or
// compares nothing otherwise. The size tests let the later ones run, but a bad corner number
// returns at once, because the volume sum indexes the vertices with it.
std::vector<std::string> ModelProblems(const Model& m) {
    std::vector<std::string> problems;
    const int vertices = static_cast<int>(m.vertices.size());
    const int faces = static_cast<int>(m.faces.size());
    if (vertices > 3000) problems.push_back(std::to_string(vertices) + " vertices, more than 3000");
    if (faces < 1500 || faces > 3200) problems.push_back(std::to_string(faces) + " faces, not 1500..3200");

    // Closed and consistently wound: every directed edge once, its reverse once.
    std::map<std::pair<int, int>, int> edges;
    double volume = 0.0;
    for (const ModelFace& f : m.faces) {
        for (int k = 0; k < f.count; ++k) {
            const int a = f.corner[k], b = f.corner[(k + 1) % f.count];
            if (a < 0 || a >= vertices) {
                problems.push_back("vertex number out of range");
                return problems;
            }
            ++edges[{a, b}];
        }
        // Fans the face from corner 0, a quad as 0,1,2 and 0,2,3. The sum is six times the
        // enclosed volume, positive when corners run counterclockwise seen from outside.
        for (int k = 1; k + 1 < f.count; ++k)
            volume += Dot(m.vertices[f.corner[0]], Cross(m.vertices[f.corner[k]], m.vertices[f.corner[k + 1]]));
    }
    int bad = 0;
    // Counts directed edges: one triangle missing from a closed mesh gives 3.
    for (const auto& [edge, n] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        if (n != 1 || back == edges.end() || back->second != 1) ++bad;
    }
    if (bad > 0) problems.push_back(std::to_string(bad) + " edges not shared by two opposite faces");
    if (volume <= 0.0) problems.push_back("faces wound inside out");
    return problems;
}
