// GetWord, the number conversions and ReadModel: the model file's few
// statements, read from a DOS text file line by line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "head/head.h"

std::string_view GetWord(int n, std::string_view line) {
    // Only the space separates words: a tab sticks to its neighbours.
    std::string_view s = line;
    const auto trimLeading = [&s] { s.remove_prefix(std::min(s.find_first_not_of(' '), s.size())); };
    trimLeading();
    for (int i = 0; i < n; ++i) {
        const std::size_t space = s.find(' ');
        if (space == std::string_view::npos) break;  // no more spaces: every further word is this one
        s.remove_prefix(space + 1);
        trimLeading();
    }
    return s.substr(0, s.find(' '));
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

float CoordinateValue(std::string_view word) {
    // sign? digits [. digits] [(E|e) sign? digits]; "1." and ".5" count, "." alone does not.
    std::size_t i = 0;
    const std::size_t n = word.size();
    bool negative = false;
    if (i < n && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    const std::size_t mantissaStart = i;
    bool point = false;
    int digits = 0;
    for (; i < n; ++i) {
        if (IsDigit(word[i]))
            ++digits;
        else if (word[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0) return 0.0f;
    if (i < n && (word[i] == 'E' || word[i] == 'e')) {
        ++i;
        if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
        if (i == n) return 0.0f;
        while (i < n && IsDigit(word[i])) ++i;
    }
    if (i != n) return 0.0f;

    // strtof rounds correctly and wants a terminated string; a model's word
    // is at most a line long. Beyond single's range it gives an infinity
    // above and zero below, as a store to single would round the value.
    const std::string_view number = word.substr(mantissaStart);
    char text[256];
    std::string longer;
    const char* terminated = text;
    if (number.size() < sizeof text) {
        std::memcpy(text, number.data(), number.size());
        text[number.size()] = '\0';
    } else {
        longer.assign(number);
        terminated = longer.c_str();
    }
    const float value = std::strtof(terminated, nullptr);
    return negative ? -value : value;
}

std::int16_t IndexValue(std::string_view word) {
    // Out-of-range numbers saturate, so they stay out of range after the
    // file's 1-based count is taken off and no wrap can make them valid.
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    if (i == word.size()) return 0;
    long value = 0;
    for (; i < word.size(); ++i) {
        if (!IsDigit(word[i])) return 0;
        value = std::min(value * 10 + (word[i] - '0'), 100'000L);
    }
    if (negative) value = -value;
    return static_cast<std::int16_t>(std::clamp(value, -32768L, 32767L));
}

namespace {

// The file is this thread's alone: no stream lock per character.
int NextChar(std::FILE* file) { return getc_unlocked(file); }

constexpr int LineLength = 255;
constexpr int CtrlZ = 26;

// One line's first 255 characters; the rest of it is skipped. CR LF, a lone
// CR and a lone LF each end a line; a Ctrl-Z ends the line and the file.
int ReadLine(std::FILE* file, char* line) {
    int length = 0;
    for (int c; (c = NextChar(file)) != EOF;) {
        if (c == '\r') {
            const int next = NextChar(file);
            if (next != '\n' && next != EOF) std::ungetc(next, file);
            break;
        }
        if (c == '\n') break;
        if (c == CtrlZ) {
            std::ungetc(c, file);
            break;
        }
        if (length < LineLength) line[length++] = static_cast<char>(c);
    }
    return length;
}

bool AtEndOfFile(std::FILE* file) {
    const int c = NextChar(file);
    if (c == EOF) return true;
    std::ungetc(c, file);
    return c == CtrlZ;
}

void StoreLine(std::string_view line) {
    const std::string_view keyword = GetWord(0, line);
    const auto word = [line](int k) { return GetWord(k, line); };
    if (keyword == "Vertex") {
        if (Mesh.vertexCount >= MaxVertices) {
            ++Mesh.verticesLeftOut;
            return;
        }
        MeshVertex& v = Mesh.vertices[Mesh.vertexCount++];
        v = {CoordinateValue(word(1)), CoordinateValue(word(2)), CoordinateValue(word(3))};
        return;
    }
    MeshFace face;
    if (keyword == "Triangle") {
        face.index[0] = IndexValue(word(1));
        face.index[1] = IndexValue(word(2));
        face.index[2] = IndexValue(word(3));
        face.index[3] = face.index[0];
    } else if (keyword == "Quad") {
        for (int k = 0; k < 4; ++k) face.index[k] = IndexValue(word(k + 1));
    } else if (keyword == "Polygon") {
        // The corner count is compared as text; past four corners only the first three are kept.
        for (int k = 0; k < 3; ++k) face.index[k] = IndexValue(word(k + 2));
        face.index[3] = word(1) == "4" ? IndexValue(word(5)) : face.index[0];
    } else {
        return;
    }
    if (Mesh.faceCount >= MaxFaces) {
        ++Mesh.facesLeftOut;
        return;
    }
    for (std::int16_t& index : face.index) index = static_cast<std::int16_t>(index - 1);  // 16-bit wrap
    Mesh.faces[Mesh.faceCount++] = face;
}

}  // namespace

void ReadModel(std::FILE* file) {
    Mesh.vertexCount = 0;
    Mesh.faceCount = 0;
    Mesh.verticesLeftOut = 0;
    Mesh.facesLeftOut = 0;
    char line[LineLength];
    // The end test follows each line, so an empty or missing file still
    // yields one (empty) line, and a last line without its end is used.
    do {
        const int length = file != nullptr ? ReadLine(file, line) : 0;
        StoreLine(std::string_view(line, static_cast<std::size_t>(length)));
    } while (file != nullptr && !AtEndOfFile(file));
}
