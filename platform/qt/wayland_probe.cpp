// A few messages of the Wayland wire protocol, enough to tell whether a display answers with a keyboard.
//
// Qt's Wayland plugin aborts on a socket nobody listens to, waits for ever on one that never
// answers and crashes on a display without a keyboard: all three are found here first, within a
// time limit, over a connection of our own that is closed again before Qt starts.
#include "platform/qt/wayland_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace waylandprobe {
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

class Connection {
public:
    Connection(const std::string& path, int timeoutMs)
        : deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.data(), path.size());
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return;
        // Non-blocking: a listener whose queue is full refuses at once instead of holding the start.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open() const { return fd >= 0; }

    bool send(const Message& message) {
        const std::vector<unsigned char> bytes = message.bytes();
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

    // The next whole message, or false when the connection ends, breaks the protocol or runs out of time.
    bool receive(std::uint32_t& object, std::uint16_t& opcode, std::vector<unsigned char>& body) {
        while (open()) {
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
            unsigned char chunk[MessageLimit];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) buffer.insert(buffer.end(), chunk, chunk + n);
            else if (n < 0 && errno == EINTR) continue;
            else if (n < 0 && errno == EAGAIN && wait(POLLIN)) continue;
            else break;
        }
        close();
        return false;
    }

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

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
    std::vector<unsigned char> buffer;
};

// A string argument at offset in body, or "" where the body is too short for it.
std::string_view textAt(const std::vector<unsigned char>& body, std::size_t offset) {
    if (body.size() < offset + 4) return {};
    const std::uint32_t length = wordAt(body.data() + offset);
    if (length == 0 || body.size() < offset + 4 + length) return {};
    return {reinterpret_cast<const char*>(body.data() + offset + 4), length - 1};
}

}  // namespace

Answer ask(const std::string& socketPath, int timeoutMs) {
    Connection display(socketPath, timeoutMs);
    if (!display.send(Message(DisplayId, DisplayGetRegistry).word(RegistryId)) ||
        !display.send(Message(DisplayId, DisplaySync).word(FirstSyncId)))
        return Answer::None;

    // The first sync's answer ends the list of globals; each seat found is bound, and a second sync's
    // answer comes after every seat has told what it has.
    std::uint32_t nextId = FirstSyncId + 1;
    std::uint32_t firstSeat = nextId, lastSync = FirstSyncId;
    bool keyboard = false;
    std::uint32_t object = 0;
    std::uint16_t opcode = 0;
    std::vector<unsigned char> body;
    while (display.receive(object, opcode, body)) {
        if (object == DisplayId && opcode == DisplayError) return Answer::None;
        if (object == RegistryId && opcode == RegistryGlobal && body.size() >= 4 && textAt(body, 4) == "wl_seat") {
            // Version 1 has the capabilities event and nothing more.
            if (!display.send(Message(RegistryId, RegistryBind).word(wordAt(body.data())).text("wl_seat").word(1).word(nextId)))
                return Answer::None;
            ++nextId;
        } else if (object == FirstSyncId && opcode == CallbackDone) {
            if (nextId == firstSeat) return Answer::NoKeyboard;
            lastSync = nextId++;
            if (!display.send(Message(DisplayId, DisplaySync).word(lastSync))) return Answer::None;
        } else if (object >= firstSeat && object < nextId && object != lastSync && opcode == SeatCapabilities &&
                   body.size() >= 4) {
            if (wordAt(body.data()) & SeatKeyboard) keyboard = true;
        } else if (object == lastSync && lastSync != FirstSyncId && opcode == CallbackDone) {
            return keyboard ? Answer::Keyboard : Answer::NoKeyboard;
        }
    }
    return Answer::None;
}

}  // namespace waylandprobe
