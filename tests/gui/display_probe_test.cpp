// The displays' questions against servers of a few lines: which seats a compositor lists and what
// each has; an X server that answers, refuses or says nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/display_probe.h"

namespace {

using Answer = displayprobe::WaylandAnswer;

// How the compositor answers: lists a wl_compositor and one wl_seat per entry (its capabilities:
// 1 pointer, 2 keyboard, 4 touch), or refuses with an error, or sends a message no shorter than
// nothing.
struct Behaviour {
    std::vector<std::uint32_t> seats;
    bool refuse = false;
    bool garbage = false;
};

// One event: object, opcode, then words in the host's byte order.
std::vector<std::uint32_t> event(std::uint32_t object, std::uint32_t opcode, std::vector<std::uint32_t> args) {
    std::vector<std::uint32_t> words{object, static_cast<std::uint32_t>((8 + 4 * args.size()) << 16 | opcode)};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// A string argument: its length with the NUL, then its bytes padded to whole words.
std::vector<std::uint32_t> text(const std::string& value) {
    std::vector<std::uint32_t> words((value.size() + 1 + 3) / 4 + 1, 0);
    words[0] = static_cast<std::uint32_t>(value.size() + 1);
    std::memcpy(words.data() + 1, value.data(), value.size());
    return words;
}

std::vector<std::uint32_t> global(std::uint32_t registry, std::uint32_t name, const std::string& interface) {
    std::vector<std::uint32_t> args{name};
    const std::vector<std::uint32_t> iface = text(interface);
    args.insert(args.end(), iface.begin(), iface.end());
    args.push_back(7);
    return event(registry, 0, args);
}

// Serves one client on listener, as behaviour says, until it hangs up.
void serve(int listener, const Behaviour& behaviour) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) return;
    const auto send = [&](const std::vector<std::uint32_t>& words) {
        (void)::send(client, words.data(), 4 * words.size(), MSG_NOSIGNAL);
    };
    std::vector<unsigned char> in;
    unsigned char chunk[4096];
    ssize_t got;
    while ((got = recv(client, chunk, sizeof chunk, 0)) > 0) {
        in.insert(in.end(), chunk, chunk + got);
        while (in.size() >= 8) {
            std::uint32_t header[2];
            std::memcpy(header, in.data(), 8);
            const std::size_t size = header[1] >> 16;
            if (size < 8 || in.size() < size) break;
            std::vector<std::uint32_t> args((size - 8) / 4);
            if (!args.empty()) std::memcpy(args.data(), in.data() + 8, size - 8);
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(size));
            const std::uint32_t object = header[0], opcode = header[1] & 0xFFFF;
            if (object == 1 && opcode == 1) {  // get_registry
                if (behaviour.garbage) send({1, 4 << 16});
                if (behaviour.refuse) send(event(1, 0, [] {
                    std::vector<std::uint32_t> a{1, 1};
                    const std::vector<std::uint32_t> m = text("refused");
                    a.insert(a.end(), m.begin(), m.end());
                    return a;
                }()));
                send(global(args[0], 100, "wl_compositor"));
                for (std::uint32_t i = 0; i < behaviour.seats.size(); ++i) send(global(args[0], i + 1, "wl_seat"));
            } else if (object == 1 && opcode == 0) {  // sync: done, then the callback's id is free
                send(event(args[0], 0, {1}));
                send(event(1, 1, {args[0]}));
            } else if (opcode == 0 && !args.empty() && args[0] >= 1 && args[0] <= behaviour.seats.size()) {
                // bind(name, interface, version, id): the seat tells what it has at once.
                send(event(args.back(), 0, {behaviour.seats[args[0] - 1]}));
            }
        }
    }
    close(client);
}

TEST(DisplayProbe, AKeyboardOnAnySeatCountsAndNothingElseDoes) {
    const std::string path = ::testing::TempDir() + "/zb-wayland-probe-" + std::to_string(getpid());
    struct Case {
        const char* what;
        Behaviour behaviour;
        Answer expected;
    } cases[] = {
        {"no seat", {{}}, Answer::NoKeyboard},
        {"a pointer only", {{1}}, Answer::NoKeyboard},
        {"a pointer and a touch screen", {{5}}, Answer::NoKeyboard},
        {"a pointer and a keyboard on one seat", {{3}}, Answer::Keyboard},
        {"a keyboard on the second seat", {{1, 2}}, Answer::Keyboard},
        {"a keyboard on the first of two seats", {{2, 1}}, Answer::Keyboard},
        {"an error instead of the globals", {{2}, true}, Answer::None},
        {"a message shorter than its header", {{2}, false, true}, Answer::None},
    };
    for (const Case& c : cases) {
        unlink(path.c_str());
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        std::thread compositor(serve, listener, c.behaviour);
        EXPECT_EQ(displayprobe::askWayland(path, 5000), c.expected) << c.what;
        compositor.join();
        close(listener);
    }
    unlink(path.c_str());
}

// An X server at display number, in the abstract namespace where the X library looks first: one
// that answers the start of a connection with a byte, or one that never answers.
class XServer {
public:
    XServer(int number, bool answers) : answers(answers) {
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bound = bind(listener, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0 &&
                listen(listener, 1) == 0;
        if (bound) thread = std::thread([this] { serve(); });
    }
    ~XServer() {
        shutdown(listener, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        close(listener);
    }
    bool bound = false;

private:
    void serve() {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) return;
        unsigned char setup[12];
        if (recv(client, setup, sizeof setup, MSG_WAITALL) == sizeof setup && answers) {
            const unsigned char refused[8] = {0, 0, 11, 0, 0, 0, 0, 0};  // Failed, no reason
            (void)send(client, refused, sizeof refused, MSG_NOSIGNAL);
        }
        // Held open until the client leaves, as a server that hangs would hold it.
        while (recv(client, setup, sizeof setup, 0) > 0) {
        }
        close(client);
    }

    bool answers;
    int listener = -1;
    std::thread thread;
};

TEST(DisplayProbe, AnXServerHereCountsOnlyWhenItAnswers) {
    // A display number nobody uses: no socket of it, in either namespace.
    const int number = 7000 + static_cast<int>(getpid() % 1000);
    const std::string local = ":" + std::to_string(number);
    struct Case {
        const char* what;
        int server;  // -1 none, 0 one that never answers, 1 one that answers
        std::string display;
        bool expected;
    } cases[] = {
        {"a server that answers", 1, local, true},
        {"the same, with a screen and the unix host", 1, "unix" + local + ".0", true},
        {"a server that never answers", 0, local, false},
        {"no server", -1, local, false},
        {"a server on another host is not asked", -1, "elsewhere.example" + local, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<XServer> server;
        if (c.server >= 0) {
            server = std::make_unique<XServer>(number, c.server == 1);
            ASSERT_TRUE(server->bound) << c.what;
        }
        EXPECT_EQ(displayprobe::xAnswers(c.display, 500), c.expected) << c.what;
    }
}

}  // namespace
