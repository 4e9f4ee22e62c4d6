/*
 * Writes a file by filling a uniquely named temporary in the target's directory and renaming it
 * over the target. The constructor opens the descriptor, Write may run repeatedly, and Commit
 * closes before renaming. A non-empty temporary_ means there is still a file to unlink, so
 * failures and the destructor can share Abandon.
 */
#include "files/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace {

// A name nobody else is likely to pick; O_EXCL settles the rest.
std::string TemporaryName(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    thread_local std::minstd_rand random(std::random_device{}());
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%08x", static_cast<int>(getpid()), counter.fetch_add(1),
                  static_cast<unsigned>(random()));
    return "." + path.filename().string() + suffix;
}

}  // namespace

std::string CannotWriteMessage(const std::filesystem::path& path, int error) {
    return "cannot write " + path.string() + ": " + std::strerror(error);
}

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)) {
    // An empty path or one ending in a slash has no final name; it is refused before anything is
    // created.
    if (path_.filename().empty()) throw std::runtime_error(CannotWriteMessage(path_, EISDIR));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = path_.parent_path() / TemporaryName(path_);
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
        // Only a name collision earns another try; after 100 of them the error reported is EEXIST.
        if (errno != EEXIST) break;
    }
    const int error = errno;
    temporary_.clear();
    throw std::runtime_error(CannotWriteMessage(path_, error));
}

AtomicFile::~AtomicFile() {
    if (!committed_) Abandon();
}

void AtomicFile::Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

// The error arrives by value, so the close and unlink in Abandon cannot overwrite it through
// errno.
void AtomicFile::Fail(int error) {
    Abandon();
    throw std::runtime_error(CannotWriteMessage(path_, error));
}

void AtomicFile::Write(std::string_view bytes) {
    if (fd_ < 0) Fail(EBADF);
    while (!bytes.empty()) {
        const ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : EIO);
        // A write may be partial: if 4 of 10 bytes are taken, the loop continues with the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AtomicFile::Commit() {
    if (temporary_.empty()) Fail(EBADF);
    if (fd_ >= 0) {
        // A delayed write error (a full disk over NFS, say) shows up here.
        const int closed = close(fd_);
        // Reset before the check, or Abandon would close the same descriptor number twice.
        fd_ = -1;
        if (closed != 0 && errno != EINTR) Fail(errno);
    }
    if (rename(temporary_.c_str(), path_.c_str()) != 0) Fail(errno);
    temporary_.clear();
    committed_ = true;
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    AtomicFile file(path);
    file.Write(bytes);
    file.Commit();
}
