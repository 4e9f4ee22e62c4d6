// A display's first reply, awaited with a time limit.
#include "host/sdl/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

#include "host/sdl/input.h"
#include "host/sdl/run_clock.h"

namespace {

// A socket connected to the display, or -1 (nothing there to ask).
int Connect(const std::string& host, int number) {
    // An empty host comes from a name such as :0, so both it and unix mean a local socket.
    if (host.empty() || host == "unix") {
        // Xlib's order: the abstract name first, then the file.
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        for (bool abstract : {true, false}) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return -1;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // An abstract name starts with a NUL byte, which the zeroed address already holds, so
            // the path is copied one byte further on.
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
            // An abstract name is as long as this length says, trailing NULs included, so only the
            // bytes in use are counted. For display 0 the path has 17 characters, which gives 18
            // bytes of name for the abstract try and 17 for the file.
            const socklen_t length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
            close(fd);
        }
        return -1;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Over TCP, display n listens on port 6000 + n, so box:1 is asked at 6001.
    if (getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // A failed address puts fd back to -1, which keeps the loop going; the first that connects
    // ends it.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

}  // namespace

bool DisplayAnswers(const char* display, int limitMs, std::string& reason) {
    // A name that this function cannot take apart counts as answering, which leaves the verdict to
    // SDL's own attempt.
    if (display == nullptr || *display == '\0' || *display == '/') return true;
    const std::string name = display;
    // The last colon, since an IPv6 host has colons of its own. In box:1.0 the number read is 1:
    // strtol stops at the dot, and the screen is ignored.
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return true;
    char* end = nullptr;
    const long number = std::strtol(name.c_str() + colon + 1, &end, 10);
    if (end == name.c_str() + colon + 1 || number < 0) return true;
    const int fd = Connect(name.substr(0, colon), static_cast<int>(number));
    if (fd < 0) return true;
    // The opening of a connection: byte order, protocol 11.0, no authorisation.
    // Any server answers it, if only to refuse.
    const unsigned char hello[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool answered = false, closed = false;
    if (send(fd, hello, sizeof hello, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello)) {
        closed = true;
    } else {
        const std::int64_t deadline = SteadyNs() + std::int64_t{limitMs} * 1'000'000;
        // The wait goes in slices of at most 20 ms, so a break signal caught by another thread is
        // noticed soon too.
        while (!answered && !closed && SteadyNs() < deadline && !BreakSignalPending()) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, 20);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            // One byte is enough: whether the reply accepts or refuses makes no difference here.
            unsigned char byte = 0;
            const ssize_t got = recv(fd, &byte, 1, 0);
            if (got == 1)
                answered = true;
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                closed = true;
        }
    }
    close(fd);
    if (answered) return true;
    // The signal is tested first because a wait it ended leaves closed false, just as a timeout
    // does.
    reason = BreakSignalPending() ? "stopped by a signal while waiting for the display at " + name
             : closed             ? "the display at " + name + " closed the connection without a word"
                      : "the display at " + name + " did not answer in " + std::to_string(limitMs / 1000) + " s";
    return false;
}

namespace {

void PutWord(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Copied rather than cast, as the offset need not be aligned. The caller makes sure that four
// bytes are there.
std::uint32_t Word(const std::string& in, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, in.data() + at, 4);
    return v;
}

}  // namespace

// NoCompositor covers every failure up to the connection. After that the answer stays Silent until
// the sync's done event arrives, because only then does a missing seat mean there is none.
WaylandSeat WaylandCompositorSeat(const char* socketName, const char* runtimeDir, int limitMs) {
    const std::string name = socketName && *socketName ? socketName : "wayland-0";
    std::string path = name;
    if (name[0] != '/') {
        if (!runtimeDir || !*runtimeDir) return WaylandSeat::NoCompositor;
        path = std::string(runtimeDir) + "/" + name;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return WaylandSeat::NoCompositor;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path is refused too, which leaves room for the closing NUL.
    if (path.size() >= sizeof address.sun_path) {
        close(fd);
        return WaylandSeat::NoCompositor;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return WaylandSeat::NoCompositor;
    }
    // The wire protocol in the host's byte order: wl_display (object 1)
    // get_registry (opcode 1) into object 2, then sync (opcode 0) into
    // object 3, whose done event follows every global announced.
    std::string hello;
    PutWord(hello, 1);
    // The upper half is the message's size in bytes, the lower half its opcode: 8 bytes of header
    // and a 4-byte new id make 12.
    PutWord(hello, (12u << 16) | 1u);
    PutWord(hello, 2);
    PutWord(hello, 1);
    PutWord(hello, (12u << 16) | 0u);
    PutWord(hello, 3);
    WaylandSeat result = WaylandSeat::Silent;
    if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size())) {
        std::string in;
        bool seat = false, done = false;
        const std::int64_t deadline = SteadyNs() + std::int64_t{limitMs} * 1'000'000;
        while (!done && SteadyNs() < deadline && !BreakSignalPending()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char chunk[4096];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            in.append(chunk, static_cast<std::size_t>(got));
            // Whole messages: object, size and opcode, then the arguments.
            while (in.size() >= 8) {
                const std::uint32_t object = Word(in, 0), size = Word(in, 4) >> 16, opcode = Word(in, 4) & 0xffff;
                // An incomplete message waits in the buffer for the next recv. A size below 8
                // cannot even cover the header, and a size of 0 would erase nothing and loop for
                // ever.
                if (size < 8 || in.size() < size) break;
                // wl_registry.global: name, interface (length, bytes with the NUL, padded), version.
                if (object == 2 && opcode == 0 && size >= 16) {
                    const std::uint32_t length = Word(in, 12);
                    // For wl_seat the length is 8 with its NUL, so 7 characters are compared, and
                    // the string ends at byte 24 of a 28-byte message.
                    if (length > 0 && 16 + length <= size && in.compare(16, length - 1, "wl_seat") == 0 &&
                        length - 1 == 7)
                        seat = true;
                }
                if (object == 3 && opcode == 0) done = true;
                // Messages of no interest are dropped here as well, which keeps the next header at
                // offset 0.
                in.erase(0, size);
            }
        }
        if (done) result = seat ? WaylandSeat::Seat : WaylandSeat::NoSeat;
    }
    close(fd);
    return result;
}
