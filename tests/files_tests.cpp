// Files written whole or not at all, the model's place, ffmpeg's failure line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "capture.h"
#include "files/atomic_file.h"
#include "head/head.h"
#include "player/model_path.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes running at once out of each other's directories. A second
// call with the same name in one process wipes what the first left, which the loop over "replace"
// cases relies on.
fs::path FreshDir(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("tmt-files-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Binary mode, so line ends come back as stored. A file that can't be opened reads as "", the same
// as an empty one.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the names a test made: no temporary file left beside them.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so sort before comparing with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Each case puts something different at dir/f, then expects the same result: a regular file
// holding "new". Writing through the dangling link would show up as an extra name, "gone", in the
// listing.
TEST(AtomicFile, ReplacesWhatStoodAtTheNameAndNeverWritesThroughALink) {
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;  // what stands at dir/f first
        std::vector<std::string> after;               // the directory's names after
    } cases[] = {
        {"nothing", [](const fs::path&) {}, {"f"}},
        {"an old file", [](const fs::path& dir) { std::ofstream(dir / "f") << "old"; }, {"f"}},
        {"a link to another file",
         [](const fs::path& dir) {
             std::ofstream(dir / "other") << "other";
             // A relative target resolves from the link's own directory, so this points at
             // dir/other.
             fs::create_symlink("other", dir / "f");
         },
         {"f", "other"}},
        {"a dangling link", [](const fs::path& dir) { fs::create_symlink("gone", dir / "f"); }, {"f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = FreshDir("replace");
        c.before(dir);
        WriteFileAtomically(dir / "f", "new");
        EXPECT_EQ(Names(dir), c.after);
        // is_symlink examines the entry itself, not its target, so this tells a replaced link from
        // a followed one.
        EXPECT_FALSE(fs::is_symlink(dir / "f"));
        EXPECT_EQ(ReadAll(dir / "f"), "new");
        if (fs::exists(dir / "other")) {
            EXPECT_EQ(ReadAll(dir / "other"), "other");
        }
    }
}

TEST(AtomicFile, AFailureLeavesTheOldFileAndNoTemporary) {
    const fs::path dir = FreshDir("fail");
    std::ofstream(dir / "f") << "good";
    {
        // The inner block makes the destructor run before the next checks; leaving without a
        // commit must remove the temporary and keep "good".
        AtomicFile file(dir / "f");
        file.Write("half");
        // The two names are f and the temporary beside it.
        EXPECT_EQ(Names(dir).size(), 2u) << "the bytes go to a name of their own";
    }  // never committed
    EXPECT_EQ(Names(dir), std::vector<std::string>{"f"});
    EXPECT_EQ(ReadAll(dir / "f"), "good");

    fs::create_directory(dir / "d");
    std::ofstream(dir / "d" / "inside") << "x";
    try {
        WriteFileAtomically(dir / "d", "x");
        ADD_FAILURE() << "a directory was replaced";
    } catch (const std::runtime_error& e) {
        // rfind from position 0 matches only a prefix: 0 when the message starts this way, npos
        // otherwise. The system's reason after the colon is left open.
        EXPECT_EQ(std::string(e.what()).rfind("cannot write " + (dir / "d").string() + ": ", 0), 0u) << e.what();
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"d", "f"}));
    EXPECT_THROW(WriteFileAtomically(dir / "missing" / "f", "x"), std::runtime_error);
}

TEST(AtomicFile, AFullDiskIsNamed) {
    // Linux's /dev/full fails each write with ENOSPC, so no real disk has to be filled.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    AtomicFile file(FreshDir("full") / "f");
    // The descriptor is the temporary file's: point it at a full device.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // dup2 keeps the descriptor's number and changes what it refers to, so the object goes on
    // writing to and owning the same number.
    ASSERT_GE(dup2(full, file.Descriptor()), 0);
    close(full);
    try {
        file.Write("bytes");
        ADD_FAILURE() << "a write to a full disk succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
    }
    // The object is still alive here, so the failed Write itself must have removed the temporary,
    // not the destructor.
    EXPECT_TRUE(Names(file.Path().parent_path()).empty());
}

// A wait status holds the signal in its low seven bits and the exit code in the next byte: 9 is
// signal 9, 1 << 8 is exit status 1. The second case also shows that trailing blank lines and the
// CR are dropped before the last line is picked.
TEST(FfmpegFailure, NamesTheStatusAndTheLastLine) {
    const struct Case {
        int status;  // as waitpid gives it
        const char* messages;
        const char* line;
    } cases[] = {
        {9, "", "ffmpeg was killed by signal 9 (Killed)"},
        {1 << 8, "[mp4 @ 0x1] some warning\nav_interleaved_write_frame(): No space left on device\r\n\n",
         "ffmpeg exited with status 1: av_interleaved_write_frame(): No space left on device"},
        {69 << 8, "one line without an end", "ffmpeg exited with status 69: one line without an end"},
    };
    for (const Case& c : cases) EXPECT_EQ(FfmpegFailure(c.status, c.messages), c.line);
}

TEST(ModelChoice, EachModelPassedOverIsNamedWithTheOneUsedInstead) {
    const fs::path dir = FreshDir("models");
    const fs::path good = dir / "good.rwx";
    std::ofstream(good) << "Vertex 1 2 3\r\n";
    // A plain open of the FIFO for reading would wait for a writer that never comes, so that case
    // also guards against a hang.
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // makes the candidate at that path
        const char* reason;                         // the note, after the path; empty: none
    } cases[] = {
        {"missing", [](const fs::path&) {}, ""},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, " is a FIFO, not a model"},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, " is a directory, not a model"},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, " is a device, not a model"},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         ": Too many levels of symbolic links"},
        {"4 GB",
         [](const fs::path& p) {
             std::ofstream{p};
             // Resizing extends the empty file with a hole on file systems that support it: 4 <<
             // 30 = 4294967296 bytes in length, almost none on disk.
             fs::resize_file(p, 4ull << 30);
         },
         " is 4294967296 bytes, far more than any model the head can hold (3000 vertices, 3200 faces): not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path candidate = dir / (std::string(c.name) + ".rwx");
        // A failed ASSERT inside make leaves only that lambda; the loop body carries on.
        c.make(candidate);
        const ModelChoice choice = ChooseHeadModel({candidate, good});
        EXPECT_EQ(choice.path, good);
        // A candidate that doesn't exist is passed over silently, with no note and an empty line.
        if (*c.reason == '\0') {
            EXPECT_TRUE(choice.passedOver.empty());
            EXPECT_EQ(ModelChoiceLine("tmt-capture", choice), "");
            continue;
        }
        const std::string reason = c.reason;
        // A reason starting with ':' is a failed open and gets "cannot open " before the path; the
        // others follow the path directly.
        const std::string note =
            reason[0] == ':' ? "cannot open " + candidate.string() + reason : candidate.string() + reason;
        ASSERT_EQ(choice.passedOver, std::vector<std::string>{note});
        EXPECT_EQ(ModelChoiceLine("tmt-capture", choice),
                  "tmt-capture: " + note + "; using " + good.string() + " instead\n");
    }
    // A just-under-the-limit file is read; none usable says what the scene does.
    const fs::path large = dir / "large.rwx";
    std::ofstream{large};
    // Exactly MaxModelBytes is still accepted, so the limit is inclusive.
    fs::resize_file(large, MaxModelBytes);
    EXPECT_EQ(ChooseHeadModel({large}).path, large);
    // directory.rwx was made by the loop above, in the same dir.
    EXPECT_EQ(ModelChoiceLine("tmt-preview", ChooseHeadModel({dir / "directory.rwx"})),
              "tmt-preview: " + (dir / "directory.rwx").string() +
                  " is a directory, not a model; the head scene runs without a model\n");
}
