// Files written whole or not at all. The bytes go to a fresh name beside the
// final one, created so that it can neither follow a link nor reuse a file
// someone left there; the commit renames it into place, so a reader, or the
// file that stood at the name before, only ever sees a complete file. A link
// at the final name is replaced by the rename, never written through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Every failure throws std::runtime_error "cannot write <path>: <reason>",
// naming the final name, and leaves nothing under the temporary one.
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path path);
    ~AtomicFile();  // not committed: the temporary file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view bytes);
    // Closes the file, checking the close, and renames it to the final name.
    void Commit();
    // Removes the temporary file now; the final name is untouched.
    void Abandon();

    // The open descriptor, for a writer of its own (a child process); -1 once closed.
    int Descriptor() const { return fd_; }
    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& TemporaryPath() const { return temporary_; }

    [[noreturn]] void Fail(int error);  // abandons, then throws naming the file and the errno

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole file in one go.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// "cannot write <path>: <strerror(error)>".
std::string CannotWriteMessage(const std::filesystem::path& path, int error);
