// The Qt front end seen from the X server: display check, text drawn at once, close request kept.
// Runs under an X server of its own (see run_with_display.py).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp932/convert.h"
#include "platform/linux/front_ends.h"

namespace {

// The Qt front end called directly, not through the choice made at start-up.
const frontends::FrontEnd& qt = qtui::frontEnd;

std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

class Display {
public:
    Display() : connection(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(connection); }

    xcb_window_t find(const std::string& utf8Title) {
        for (int i = 0; i < 200; ++i) {
            const std::string id = run("xdotool search --onlyvisible --name '^" + utf8Title + "$' 2>/dev/null");
            if (!id.empty()) return static_cast<xcb_window_t>(std::stoul(id));
            qt.pollWindowEvent();  // lets Qt map the window
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return XCB_NONE;
    }

    // Rows of the window's pixels, each pixel 0x00RRGGBB, read from the server as it is now.
    std::vector<std::vector<std::uint32_t>> pixels(xcb_window_t window, int width, int height) {
        auto* reply = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
            nullptr);
        std::vector<std::vector<std::uint32_t>> rows(height, std::vector<std::uint32_t>(width));
        if (reply == nullptr) return rows;
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) rows[y][x] = data[y * width + x] & 0xFFFFFF;
        std::free(reply);
        return rows;
    }

    bool viewable(xcb_window_t window) {
        auto* reply =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool shown = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return shown;
    }

    // What a window manager sends for a click on the close box.
    void requestClose(xcb_window_t window) {
        const xcb_atom_t protocols = atom("WM_PROTOCOLS"), deleteWindow = atom("WM_DELETE_WINDOW");
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return a;
    }

    xcb_connection_t* connection;
};

// Rows that hold any pixel unlike the background (the bottom-right pixel, which text never reaches).
std::vector<int> inkedRows(const std::vector<std::vector<std::uint32_t>>& rows) {
    const std::uint32_t background = rows.back().back();
    std::vector<int> inked;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (const std::uint32_t p : rows[y]) {
            if (p != background) {
                inked.push_back(static_cast<int>(y));
                break;
            }
        }
    }
    return inked;
}

void withEnv(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

TEST(QtFrontEnd, DisplayReachableOnlyWithAServer) {
    const std::string display = std::getenv("DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtimeBefore = runtime ? runtime : "";
    const std::string folder = ::testing::TempDir();
    const std::string plainFile = folder + "/not-a-socket";
    std::fclose(std::fopen(plainFile.c_str(), "w"));

    struct Case {
        const char* display;
        const char* wayland;
        bool reachable;
    } cases[] = {
        {display.c_str(), nullptr, true},
        {nullptr, nullptr, false},
        {"", nullptr, false},
        {":1999", nullptr, false},             // no server with that number
        {nullptr, plainFile.c_str(), false},  // a Wayland name that is no socket
        {nullptr, "missing-wayland-0", false},
    };
    for (const Case& c : cases) {
        withEnv("DISPLAY", c.display);
        withEnv("WAYLAND_DISPLAY", c.wayland);
        withEnv("XDG_RUNTIME_DIR", folder.c_str());
        EXPECT_EQ(qtui::displayReachable(), c.reachable)
            << "DISPLAY=" << (c.display ? c.display : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)");
    }
    withEnv("DISPLAY", display.c_str());
    withEnv("WAYLAND_DISPLAY", nullptr);
    withEnv("XDG_RUNTIME_DIR", runtime ? runtimeBefore.c_str() : nullptr);
}

class QtWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qt.startPlatform();
        qt.createConsoleFont("Terminal", 12);
        ASSERT_TRUE(qt.openMainWindow("zbtest", 215, 1, 400, 180));
        qt.createTextArea(0, 0, 400, 180);
        qt.applyConsoleFont();
        display = new Display;
        window = display->find("zbtest");
    }
    static void TearDownTestSuite() {
        delete display;
        qt.closeMainWindow();
        qt.endPlatform();
    }
    void SetUp() override { ASSERT_NE(window, XCB_NONE) << "the main window never appeared"; }

    static std::vector<int> inked() { return inkedRows(display->pixels(window, 400, 180)); }

    // The server may take a moment to carry out what Qt already sent: look again for a while, but
    // handle no event meanwhile, so whatever shows was drawn by the call itself.
    template <typename Done>
    static std::vector<int> inkedSoon(Done done) {
        std::vector<int> rows = inked();
        for (int i = 0; i < 50 && !done(rows); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rows = inked();
        }
        return rows;
    }

    static Display* display;
    static xcb_window_t window;
};
Display* QtWindow::display = nullptr;
xcb_window_t QtWindow::window = XCB_NONE;

TEST_F(QtWindow, TextIsDrawnAtOnceAndEachCrStartsALine) {
    // Handle events until the window is exposed and shows text, then until it shows none; from
    // then on no event is handled in this test.
    for (const bool wantText : {true, false}) {
        qt.setTextAreaText(wantText ? "MMMM" : "");
        for (int i = 0; i < 250 && inked().empty() == wantText; ++i) {
            qt.pollWindowEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(inked().empty(), wantText) << "the window never showed its text";
    }

    qt.setTextAreaText("MMMM");
    const std::vector<int> oneLine = inkedSoon([](const std::vector<int>& rows) { return !rows.empty(); });
    ASSERT_FALSE(oneLine.empty());
    const int lineBottom = oneLine.back();

    qt.setTextAreaText("\r\r\rMMMM");
    const std::vector<int> fourthLine =
        inkedSoon([&](const std::vector<int>& rows) { return !rows.empty() && rows.front() > lineBottom; });
    ASSERT_FALSE(fourthLine.empty());
    EXPECT_GT(fourthLine.front(), 2 * lineBottom) << "three CRs should push the text down three lines";

    qt.setTextAreaText("");
    EXPECT_TRUE(inkedSoon([](const std::vector<int>& rows) { return rows.empty(); }).empty());
}

TEST_F(QtWindow, CloseRequestIsKeptForOnePollAndTheWindowStays) {
    qt.pollWindowEvent();
    display->requestClose(window);
    platform::WindowEvent seen = platform::WindowEvent::None;
    for (int i = 0; i < 200 && seen != platform::WindowEvent::CloseRequest; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = qt.pollWindowEvent();
    }
    EXPECT_EQ(seen, platform::WindowEvent::CloseRequest);
    EXPECT_EQ(qt.pollWindowEvent(), platform::WindowEvent::None) << "a request is reported once";
    EXPECT_TRUE(display->viewable(window));
}

TEST_F(QtWindow, TitleReachesTheWindowFromCodePage932) {
    const std::string title = cp932::fromUtf8("Zerbant v1.03 - 表示ソ能!");
    qt.setMainWindowTitle(title);
    for (int i = 0; i < 10; ++i) qt.pollWindowEvent();
    EXPECT_EQ(run("xdotool getwindowname " + std::to_string(window)), "Zerbant v1.03 - 表示ソ能!\n");
}

}  // namespace
