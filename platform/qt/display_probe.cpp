// A few bytes of each display's own protocol, enough to tell whether it answers in time.
//
// Qt's Wayland plugin aborts on a socket nobody listens to, waits for ever on one that never
// answers and crashes on a display without a keyboard; Qt's X connection waits for ever on a server
// that never answers. All of it is found here first, within a time limit, over a connection of our
// own that is closed again before Qt starts.
#include "platform/qt/display_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace displayprobe {
namespace {

// The protocol's own numbers: object 1 is the display; requests and events by their opcode.
constexpr std::uint32_t DisplayId = 1;
constexpr std::uint32_t RegistryId = 2;
constexpr std::uint32_t FirstSyncId = 3;
constexpr std::uint16_t DisplaySync = 0, DisplayGetRegistry = 1;
constexpr std::uint16_t DisplayError = 0;
constexpr std::uint16_t RegistryBind = 0;
constexpr std::uint16_t RegistryGlobal = 0;
constexpr std::uint16_t CallbackDone = 0;
constexpr std::uint16_t SeatCapabilities = 0;
constexpr std::uint32_t SeatKeyboard = 2;
constexpr std::size_t HeaderBytes = 8;
constexpr std::size_t MessageLimit = 4096;  // no message of the protocol is longer

// Words in the host's byte order, as the protocol sends them.
class Message {
public:
    Message(std::uint32_t object, std::uint16_t opcode) : object(object), opcode(opcode) {}

    Message& word(std::uint32_t value) {
        words.push_back(value);
        return *this;
    }

    // Length with its NUL, then the bytes padded to whole words.
    Message& text(std::string_view value) {
        word(static_cast<std::uint32_t>(value.size() + 1));
        std::vector<std::uint32_t> padded((value.size() + 1 + 3) / 4, 0);
        std::memcpy(padded.data(), value.data(), value.size());
        words.insert(words.end(), padded.begin(), padded.end());
        return *this;
    }

    std::vector<unsigned char> bytes() const {
        const auto size = static_cast<std::uint32_t>(HeaderBytes + 4 * words.size());
        const std::uint32_t header[2] = {object, size << 16 | opcode};
        std::vector<unsigned char> out(size);
        std::memcpy(out.data(), header, HeaderBytes);
        if (!words.empty()) std::memcpy(out.data() + HeaderBytes, words.data(), 4 * words.size());
        return out;
    }

private:
    std::uint32_t object;
    std::uint16_t opcode;
    std::vector<std::uint32_t> words;
};

std::uint32_t wordAt(const unsigned char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// A Unix socket connected without blocking, every later wait bounded by one deadline.
class Connection {
public:
    // name is a file's path, or a name in Linux's abstract namespace when abstract is set.
    Connection(const std::string& name, bool abstract, std::chrono::steady_clock::time_point deadline)
        : deadline(deadline) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t at = abstract ? 1 : 0;  // an abstract name starts with a NUL byte
        if (name.empty() || at + name.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path + at, name.data(), name.size());
        const auto length = static_cast<socklen_t>(abstract ? offsetof(sockaddr_un, sun_path) + at + name.size()
                                                            : sizeof address);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return;
        // Non-blocking: a listener whose queue is full refuses at once instead of holding the start.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) close();
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return fd >= 0; }

    bool send(const std::vector<unsigned char>& bytes) {
        std::size_t sent = 0;
        while (open() && sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else if (n < 0 && errno == EAGAIN && wait(POLLOUT)) continue;
            else close();
        }
        return open();
    }

    // Adds what has come to received, waiting for at least one byte; false when the connection
    // ends, fails or runs out of time (it is closed then).
    bool receiveMore() {
        while (open()) {
            unsigned char chunk[MessageLimit];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                received.insert(received.end(), chunk, chunk + n);
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN && wait(POLLIN)) continue;
            close();
        }
        return false;
    }

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    std::vector<unsigned char> received;

private:
    bool wait(short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd one{fd, events, 0};
            const int ready = poll(&one, 1, static_cast<int>(left.count()) + 1);
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) return false;
        }
    }

    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
};

std::chrono::steady_clock::time_point after(int timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

// ---- Wayland ----------------------------------------------------------------------------

// The next whole Wayland message, or false when the connection ends, breaks the protocol or runs
// out of time.
bool receive(Connection& display, std::uint32_t& object, std::uint16_t& opcode, std::vector<unsigned char>& body) {
    std::vector<unsigned char>& buffer = display.received;
    for (;;) {
        if (buffer.size() >= HeaderBytes) {
            const std::uint32_t sizeAndOpcode = wordAt(buffer.data() + 4);
            const std::size_t size = sizeAndOpcode >> 16;
            if (size < HeaderBytes || size % 4 != 0 || size > MessageLimit) break;
            if (buffer.size() >= size) {
                object = wordAt(buffer.data());
                opcode = static_cast<std::uint16_t>(sizeAndOpcode & 0xFFFF);
                body.assign(buffer.begin() + HeaderBytes, buffer.begin() + static_cast<std::ptrdiff_t>(size));
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
                return true;
            }
        }
        if (!display.receiveMore()) return false;
    }
    display.close();
    return false;
}

bool send(Connection& display, const Message& message) { return display.send(message.bytes()); }

// A string argument at offset in body, or "" where the body is too short for it.
std::string_view textAt(const std::vector<unsigned char>& body, std::size_t offset) {
    if (body.size() < offset + 4) return {};
    const std::uint32_t length = wordAt(body.data() + offset);
    if (length == 0 || body.size() < offset + 4 + length) return {};
    return {reinterpret_cast<const char*>(body.data() + offset + 4), length - 1};
}

}  // namespace

WaylandAnswer askWayland(const std::string& socketPath, int timeoutMs) {
    Connection display(socketPath, false, after(timeoutMs));
    if (!send(display, Message(DisplayId, DisplayGetRegistry).word(RegistryId)) ||
        !send(display, Message(DisplayId, DisplaySync).word(FirstSyncId)))
        return WaylandAnswer::None;

    // The first sync's answer ends the list of globals; each seat found is bound, and a second sync's
    // answer comes after every seat has told what it has.
    std::uint32_t nextId = FirstSyncId + 1;
    std::uint32_t firstSeat = nextId, lastSync = FirstSyncId;
    bool keyboard = false;
    std::uint32_t object = 0;
    std::uint16_t opcode = 0;
    std::vector<unsigned char> body;
    while (receive(display, object, opcode, body)) {
        if (object == DisplayId && opcode == DisplayError) return WaylandAnswer::None;
        if (object == RegistryId && opcode == RegistryGlobal && body.size() >= 4 && textAt(body, 4) == "wl_seat") {
            // Version 1 has the capabilities event and nothing more.
            if (!send(display, Message(RegistryId, RegistryBind).word(wordAt(body.data())).text("wl_seat").word(1).word(nextId)))
                return WaylandAnswer::None;
            ++nextId;
        } else if (object == FirstSyncId && opcode == CallbackDone) {
            if (nextId == firstSeat) return WaylandAnswer::NoKeyboard;
            lastSync = nextId++;
            if (!send(display, Message(DisplayId, DisplaySync).word(lastSync))) return WaylandAnswer::None;
        } else if (object >= firstSeat && object < nextId && object != lastSync && opcode == SeatCapabilities &&
                   body.size() >= 4) {
            if (wordAt(body.data()) & SeatKeyboard) keyboard = true;
        } else if (object == lastSync && lastSync != FirstSyncId && opcode == CallbackDone) {
            return keyboard ? WaylandAnswer::Keyboard : WaylandAnswer::NoKeyboard;
        }
    }
    return WaylandAnswer::None;
}

// ---- X ----------------------------------------------------------------------------------

// Whether the server listening at the socket answers the start of a connection; nullopt when
// nothing listens there.
std::optional<bool> xServerAnswersAt(const std::string& socketPath, bool abstract,
                                     std::chrono::steady_clock::time_point deadline) {
    Connection server(socketPath, abstract, deadline);
    if (!server.open()) return std::nullopt;
    // The start of a connection without authorization, numbers least significant byte first ('l'):
    // a server answers it at once, if only to refuse it, and Qt's own connection then does it properly.
    const std::vector<unsigned char> setup{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return server.send(setup) && server.receiveMore();
}

bool xAnswers(const std::string& display, int timeoutMs) {
    // [host]:number[.screen]; a local server listens on the socket of its number.
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return true;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return true;
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return true;
    const std::string socketPath = "/tmp/.X11-unix/X" + number;
    // Where the X library looks, in its order: the abstract name first, then the file.
    const auto deadline = after(timeoutMs);
    if (const std::optional<bool> answer = xServerAnswersAt(socketPath, true, deadline)) return *answer;
    return xServerAnswersAt(socketPath, false, deadline).value_or(false);
}

}  // namespace displayprobe
