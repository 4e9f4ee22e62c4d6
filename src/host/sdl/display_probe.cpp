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
    if (host.empty() || host == "unix") {
        // Xlib's order: the abstract name first, then the file.
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        for (bool abstract : {true, false}) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return -1;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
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
    if (getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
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
    if (display == nullptr || *display == '\0' || *display == '/') return true;
    const std::string name = display;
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
        while (!answered && !closed && SteadyNs() < deadline && !BreakSignalPending()) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, 20);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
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
    reason = BreakSignalPending() ? "stopped by a signal while waiting for the display at " + name
             : closed             ? "the display at " + name + " closed the connection without a word"
                      : "the display at " + name + " did not answer in " + std::to_string(limitMs / 1000) + " s";
    return false;
}
