// The Qt front end seen from the X server: display check, text drawn at once, close request kept,
// the window drawn again after the save dialog, the console font and Qt's own language.
// Runs under an X server of its own (see xdisplay.py).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/window_rules.h"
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

    // Rows of the window's pixels from (x, y) on, each pixel 0x00RRGGBB, read from the server as it
    // is now. What covers the window is seen only when window is the root.
    std::vector<std::vector<std::uint32_t>> pixels(xcb_window_t window, int width, int height, int x = 0, int y = 0) {
        auto* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u),
            nullptr);
        std::vector<std::vector<std::uint32_t>> rows(height, std::vector<std::uint32_t>(width));
        if (reply == nullptr) return rows;
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) rows[y][x] = data[y * width + x] & 0xFFFFFF;
        std::free(reply);
        return rows;
    }

    // Where a window is on the screen, as the server has it.
    QRect onScreen(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (geometry == nullptr) return {};
        auto* at = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr);
        const QRect rect = at == nullptr ? QRect() : QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        std::free(at);
        std::free(geometry);
        return rect;
    }

    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root; }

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

// The box the front end shows now, if any: a visible top-level dialog.
QWidget* shownBox() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible()) return top;
    return nullptr;
}

// The console's text area: the label of the one top-level window that is not a dialog.
QLabel* consoleLabel() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(top) == nullptr && top->isVisible())
            if (auto* label = top->findChild<QLabel*>()) return label;
    return nullptr;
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
    // The same, for what the screen shows where the window is, whatever covers it.
    static std::vector<int> inkedOnScreen() {
        const QRect at = display->onScreen(window);
        return inkedRows(display->pixels(display->root(), 400, 180, at.x(), at.y()));
    }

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

// Holds back, once it is on, every expose event: what the event loop would paint on its own when a
// window comes into view again. The dialog's loop may still take the one its closing causes before
// it returns, or may not; held back, only what saveFileDialog draws itself can show.
class ExposesHeld : public QObject {
public:
    bool on = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return on && event->type() == QEvent::Expose; }
};

// After the save dialog the run waits for the next second handling no event: what the dialog
// covered must show the window's text again by the time saveFileDialog returns, not whatever the
// server left there.
TEST_F(QtWindow, TheWindowIsDrawnAgainWhenTheSaveDialogCloses) {
    qt.setTextAreaText("MMMM\r\rMMMM");
    std::vector<int> before = inkedOnScreen();
    for (int i = 0; i < 250 && before.empty(); ++i) {
        qt.pollWindowEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        before = inkedOnScreen();
    }
    ASSERT_FALSE(before.empty()) << "the window never showed its text";

    // Inside the dialog's loop: once its picture is over the window, it is cancelled.
    bool dialogSeen = false;
    ExposesHeld held;
    QCoreApplication::instance()->installEventFilter(&held);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || inkedOnScreen() == before) return;
        dialogSeen = true;
        held.on = true;
        dialog->reject();
    });
    look.start(20);
    const platform::FilePath chosen = qt.saveFileDialog(cp932::fromUtf8("出力ファイルの指定"), {}, "1000.txt",
                                                        cp932::fromUtf8("出力ファイル (*.txt)"), "*.txt");
    look.stop();
    QCoreApplication::instance()->removeEventFilter(&held);
    ASSERT_TRUE(dialogSeen) << "the dialog never covered the window";
    EXPECT_TRUE(chosen.empty());
    // From here on no event is handled: whatever the window shows was drawn by saveFileDialog.
    std::vector<int> rows = inkedOnScreen();
    for (int i = 0; i < 50 && rows != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rows = inkedOnScreen();
    }
    EXPECT_EQ(rows, before) << "the window does not show its text where the dialog was";
}

// A status line shows beneath the text; one that comes right after a paint may wait (the rule's own
// test holds the clock), but the newest is on the screen when a box asks.
TEST_F(QtWindow, AStatusLineShowsBeneathTheTextAndTheNewestIsUpWhenABoxAsks) {
    qt.setTextAreaText("MMMM\r");
    const std::vector<int> text = inkedSoon([](const std::vector<int>& rows) { return !rows.empty(); });
    ASSERT_FALSE(text.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(windowrules::StatusHoldMs + 10));  // past the hold
    qt.setStatusLine("MMMM");
    const std::vector<int> withStatus =
        inkedSoon([&](const std::vector<int>& rows) { return !rows.empty() && rows.back() > text.back(); });
    ASSERT_FALSE(withStatus.empty());
    EXPECT_GT(withStatus.back(), text.back()) << "a status line after a pause shows at once, beneath the text";
    EXPECT_EQ(withStatus.front(), text.front());

    qt.setStatusLine("");  // the newest status line: nothing beneath the text
    std::vector<int> atBox;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* shown = shownBox();
        if (shown == nullptr) return;
        atBox = inkedOnScreen();
        shown->close();
    });
    look.start(20);
    qt.messageBox("Attention!", "?", platform::BoxIcon::Warning, platform::BoxButtons::OkCancel,
                  platform::BoxAnswer::Cancel);
    look.stop();
    EXPECT_EQ(atBox, text) << "the newest status line is up when the box asks";
}

// The closing box opens below the window (the window is at the top of the screen), never over it.
TEST_F(QtWindow, ABoxOpensBelowTheWindow) {
    QRect box, main;
    bool modal = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* shown = shownBox();
        if (shown == nullptr || !display->viewable(static_cast<xcb_window_t>(shown->winId())))
            return;
        modal = QApplication::activeModalWidget() == shown;
        box = display->onScreen(static_cast<xcb_window_t>(shown->winId()));
        main = display->onScreen(window);
        shown->close();
    });
    look.start(20);
    qt.messageBox(cp932::fromUtf8("計算終了"), cp932::fromUtf8("プログラムを終了します。"), platform::BoxIcon::Information,
                  platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
    look.stop();
    ASSERT_FALSE(box.isEmpty()) << "the box never showed";
    EXPECT_TRUE(modal) << "the window takes clicks and keys while the box asks";
    EXPECT_EQ(main.size(), QSize(400, 180));
    EXPECT_FALSE(box.intersects(main)) << "box at " << box.x() << "," << box.y() << ", window at " << main.x() << ","
                                       << main.y();
    EXPECT_GE(box.top(), main.bottom());
}

// A run replaces the console's whole text at every progress line; what the user selected stays
// selected on the new text, to be copied at the next check.
TEST_F(QtWindow, ASelectionStaysOnTheSameCharactersWhenTheTextIsReplaced) {
    QLabel* label = consoleLabel();
    ASSERT_NE(label, nullptr);
    const QString paragraph(QChar::ParagraphSeparator);  // how a selection marks a line's end
    struct Case {
        const char* what;
        int start, length;
        const char* after;
        QString selected;
    } cases[] = {
        {"within the lines that stay", 4, 3, "one\rtwo\rstatus 22", "two"},
        {"up to the end: up to the new end", 4, 12, "one\rtwo\rstatus 22", "two" + paragraph + "status 22"},
        {"cut where a shorter text ends", 0, 7, "one\rtw", "one" + paragraph + "tw"},
        {"beyond a shorter text: gone", 8, 8, "one\r", ""},
    };
    for (const Case& c : cases) {
        qt.setTextAreaText("one\rtwo\rstatus 1");
        label->setSelection(c.start, c.length);
        qt.setTextAreaText(c.after);  // drawn at once
        EXPECT_EQ(label->selectedText().toStdString(), c.selected.toStdString()) << c.what;
    }
}

// A drag over the text when a progress line replaces it goes on from where it began.
TEST_F(QtWindow, ADragGoesOnFromWhereItBeganWhenTheTextIsReplaced) {
    QLabel* label = consoleLabel();
    ASSERT_NE(label, nullptr);
    const qreal line = QFontMetrics(label->font()).lineSpacing();
    const QPointF secondLine(1, 1.5 * line), secondEnd(label->width() - 1, 1.5 * line),
        thirdEnd(label->width() - 1, 2.5 * line);
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, label->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(label, &event);
    };
    for (const bool movesAfterTheChange : {true, false}) {
        qt.setTextAreaText("one\rtwo\rstatus 1");
        mouse(QEvent::MouseButtonPress, secondLine, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, secondEnd, Qt::NoButton, Qt::LeftButton);
        ASSERT_EQ(label->selectedText().toStdString(), "two");
        qt.setTextAreaText("one\rtwo\rstatus 22");
        if (movesAfterTheChange) mouse(QEvent::MouseMove, thirdEnd, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, thirdEnd, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(label->selectedText().toStdString(), "two\u2029status 22")
            << (movesAfterTheChange ? "moved, then released" : "released at once");
    }
    qt.setTextAreaText("");
}

TEST_F(QtWindow, TitleReachesTheWindowFromCodePage932) {
    const std::string title = cp932::fromUtf8("Zerbant v1.03 - 表示ソ能!");
    qt.setMainWindowTitle(title);
    for (int i = 0; i < 10; ++i) qt.pollWindowEvent();
    EXPECT_EQ(run("xdotool getwindowname " + std::to_string(window)), "Zerbant v1.03 - 表示ソ能!\n");
}

// Run twice: on this machine as it is (a Japanese font, no Japanese locale), and with
// ZB_BARE_DESKTOP set under a font configuration without Japanese fonts and a Japanese locale.
TEST(QtSetup, TheConsoleFontAndQtsOwnLanguage) {
    const bool bare = std::getenv("ZB_BARE_DESKTOP") != nullptr;
    ::testing::internal::CaptureStderr();
    qt.startPlatform();
    qt.createConsoleFont("Terminal", 12);
    qt.createConsoleFont("Terminal", 12);  // the program asks once; a second ask still warns no more
    ASSERT_TRUE(qt.openMainWindow("zbsetup", 215, 1, 400, 180));
    qt.createTextArea(0, 0, 400, 180);
    qt.applyConsoleFont();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    QFont font;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* label = top->findChild<QLabel*>(); label != nullptr && top->windowTitle() == "zbsetup")
            font = label->font();
    }
    const QFontMetrics metrics(font);
    const int tenLines = 10 * metrics.lineSpacing();
    const int widest = metrics.horizontalAdvance(QString(50, QChar('0')));
    const QString fileName = QCoreApplication::translate("QFileDialog", "File &name:");
    qt.closeMainWindow();
    qt.endPlatform();

    std::size_t warnings = 0;
    for (std::size_t at = errors.find("fonts-ipafont-gothic"); at != std::string::npos;
         at = errors.find("fonts-ipafont-gothic", at + 1))
        ++warnings;
    if (!bare) {
        EXPECT_EQ(warnings, 0u) << errors;
        EXPECT_EQ(font.family().toStdString(), "IPAGothic");
        EXPECT_EQ(fileName.toStdString(), "File &name:");
        return;
    }
    EXPECT_EQ(warnings, 1u) << errors;
    EXPECT_NE(font.family().toStdString(), "IPAGothic");
    // Nine lines and the status line beneath them, and the widest lines, inside 400 x 180.
    EXPECT_LE(tenLines, 180) << font.family().toStdString() << " " << font.pointSize() << "pt";
    EXPECT_LE(widest, 400);
    EXPECT_GT(font.pointSize(), 4);
    // The save dialog's texts are Qt's own: Japanese under a Japanese locale.
    EXPECT_NE(fileName.toStdString(), "File &name:");
    EXPECT_NE(fileName.indexOf(QString::fromUtf8("ファイル名")), -1) << fileName.toStdString();
}

}  // namespace
