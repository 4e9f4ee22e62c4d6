// What both programs do with a CLI11 parser: the grammar's own outcomes (help,
// version, a mistake) end the run the same way, under each program's name.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include <CLI/CLI.hpp>

// Parses argv with app. Returns an exit code when the command line ends the run
// here: 0 after --help or --version (printed to out), 2 after a mistake (one
// line, "program: what (see --help)", on err); nothing to go on.
std::optional<int> ParseOrExit(CLI::App& app, int argc, const char* const* argv, std::string_view program,
                               std::ostream& out, std::ostream& err);
// A value the grammar took but the program does not: "program: option: 'value' want" on err. Returns 2.
int BadValue(std::ostream& err, std::string_view program, std::string_view option, std::string_view value,
             std::string_view want);
