/*
 * Matches driver names and probes device nodes, so that the window host can turn down video
 * drivers that show nothing and skip a GL renderer where no GPU is likely to answer. Names compare
 * without regard to case.
 */
#include "host/sdl/drivers.h"

#include <cctype>
#include <filesystem>
#include <string>

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // tolower accepts only unsigned char values or EOF, hence the casts.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

bool VideoDriverShows(std::string_view driver) { return !SameName(driver, "offscreen") && !SameName(driver, "dummy"); }

bool VideoDriverAskedFor(std::string_view driver, const char* variable) {
    if (variable == nullptr) return false;
    std::string_view list = variable;
    for (;;) {
        const std::size_t comma = list.find(',');
        // At the last entry comma is npos and substr takes the rest. "x11, Dummy" matches dummy at
        // its second entry.
        if (SameName(Trimmed(list.substr(0, comma)), driver)) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

bool GpuMayBePresent(const char* devices) {
#if defined(__linux__)
    std::error_code ec;
    const std::filesystem::path dev(devices);
    // With ec, a missing dri directory gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dev / "dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return true;
    }
    return std::filesystem::exists(dev / "nvidia0", ec);
#else
    (void)devices;
    return true;
#endif
}
