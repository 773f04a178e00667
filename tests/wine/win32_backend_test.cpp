// The Win32 backend on its own: text conversions, files with Unicode paths, clocks, memory, the
// main window with its close check, its display scaling and the input box's font. Runs under wine
// (with a display, at the DPI that ZB_DISPLAY_DPI names) or on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

// Every allocation of the test program is counted: the result file is written after the run,
// when nothing is to be allocated any more.
std::atomic<long> allocations{0};

void* operator new(std::size_t size) {
    ++allocations;
    if (void* block = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

// Japanese that code page 932 holds, and a character that it does not (U+1F600).
const std::wstring JapaneseName = L"計算結果";
const std::wstring EmojiName = L"\U0001F600";

std::wstring readWhole(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return L"<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return std::wstring(bytes.begin(), bytes.end());
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        folder = std::wstring(base) + JapaneseName + EmojiName + L"-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        folder += L"\\";
    }
    void TearDown() override {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do DeleteFileW((folder + found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    platform::FilePath pathOf(const std::wstring& name) const {
        return {win32text::toUtf8(folder + name), win32text::toCp932(folder + name)};
    }
    std::wstring folder;
};

TEST(Win32Text, ConvertsCodePage932WhateverTheSystemCodePage) {
    // "計算" in code page 932, written as bytes so the test does not depend on the compiler's charset.
    const std::string cp932 = "\x8c\x76\x8e\x5a";
    EXPECT_EQ(win32text::fromCp932(cp932), L"計算");
    EXPECT_EQ(win32text::toCp932(L"計算"), cp932);
    EXPECT_EQ(win32text::toUtf8(win32text::fromUtf8("Z:\\\xe8\xa8\x88\\\xf0\x9f\x98\x80")),
              "Z:\\\xe8\xa8\x88\\\xf0\x9f\x98\x80");
}

TEST(Win32Text, WhatCodePage932CannotHoldBecomesQuestionMarks) {
    // No best-fit look-alikes: a superscript two must not turn into the digit 2.
    EXPECT_EQ(win32text::toCp932(L"\u00b2"), "?");
    const std::string emoji = win32text::toCp932(EmojiName);
    EXPECT_FALSE(emoji.empty());
    EXPECT_EQ(emoji.find_first_not_of('?'), std::string::npos);
}

TEST(Win32Text, LoneCarriageReturnsBreakLines) {
    EXPECT_EQ(win32text::displayText("a\rb\r\nc\r"), L"a\r\nb\r\nc\r\n");
    EXPECT_EQ(win32text::displayText(""), L"");
}

TEST_F(TempFolder, WritesEveryByteAndFinishes) {
    platform::OutputFile* file = platform::createOutputFile(pathOf(L"out.txt"));
    ASSERT_NE(file, nullptr);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {  // far more than one buffer
        const std::string line = std::to_string(i) + "\r\n";
        ASSERT_TRUE(platform::writeOutputFile(file, line.data(), line.size()));
        expected += line;
    }
    const std::string big(200000, 'x');  // and much in one call
    ASSERT_TRUE(platform::writeOutputFile(file, big.data(), big.size()));
    expected += big;
    EXPECT_TRUE(platform::finishOutputFile(file));
    EXPECT_EQ(readWhole(folder + L"out.txt"), std::wstring(expected.begin(), expected.end()));
}

TEST_F(TempFolder, TheResultFileTakesNoMemory) {
    const platform::FilePath saved = pathOf(L"saved.txt"), dropped = pathOf(L"dropped.txt");
    const std::string block(300000, '7');
    const long before = allocations;
    platform::OutputFile* file = platform::createOutputFile(saved);
    const bool written = file != nullptr && platform::writeOutputFile(file, block.data(), block.size()) &&
                         platform::writeOutputFile(file, "\r\n", 2) && platform::finishOutputFile(file);
    platform::OutputFile* other = platform::createOutputFile(dropped);
    if (other != nullptr) {
        platform::writeOutputFile(other, "x", 1);
        platform::abandonOutputFile(other);
    }
    const long taken = allocations - before;
    EXPECT_TRUE(written);
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(taken, 0) << "allocations while creating, writing, finishing and abandoning";
    EXPECT_EQ(readWhole(folder + L"saved.txt").size(), block.size() + 2);
    EXPECT_FALSE(exists(folder + L"dropped.txt"));
}

TEST_F(TempFolder, ReplacesAnExistingFileAndLetsOthersReadMeanwhile) {
    const platform::FilePath path = pathOf(L"again");
    platform::OutputFile* first = platform::createOutputFile(path);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(first, "a long first content", 20));
    ASSERT_TRUE(platform::finishOutputFile(first));

    platform::OutputFile* second = platform::createOutputFile(path);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(second, "short", 5));
    HANDLE reader = CreateFileW((folder + L"again").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "others may read the file while it is written";
    HANDLE writer = CreateFileW((folder + L"again").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "but not write it";
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    ASSERT_TRUE(platform::finishOutputFile(second));
    EXPECT_EQ(readWhole(folder + L"again"), L"short") << "cut to length 0, no extension added";
}

TEST_F(TempFolder, FailuresCreateNothingAndAbandonRemoves) {
    EXPECT_EQ(platform::createOutputFile(pathOf(L"missing\\out.txt")), nullptr);
    EXPECT_EQ(platform::createOutputFile(pathOf(L"bad|name.txt")), nullptr);
    EXPECT_EQ(platform::createOutputFile(platform::FilePath{}), nullptr);
    platform::OutputFile* file = platform::createOutputFile(pathOf(L"gone.txt"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(file, "x", 1));
    platform::abandonOutputFile(file);
    EXPECT_FALSE(exists(folder + L"gone.txt"));
}

TEST_F(TempFolder, AFileHeldOpenExclusivelyIsNeitherCreatedNorCut) {
    // Another program holds the file with no sharing at all: creating it must fail and leave it whole.
    const std::wstring name = folder + L"held.txt";
    HANDLE holder = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(holder, "kept", 4, &written, nullptr));
    EXPECT_EQ(platform::createOutputFile(pathOf(L"held.txt")), nullptr);
    CloseHandle(holder);
    EXPECT_EQ(readWhole(name), L"kept");
    // Once it is let go, the same path can be written.
    platform::OutputFile* file = platform::createOutputFile(pathOf(L"held.txt"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(file, "new", 3));
    ASSERT_TRUE(platform::finishOutputFile(file));
    EXPECT_EQ(readWhole(name), L"new");
}

TEST_F(TempFolder, AWritableCurrentDirectoryIsProposedWithUnicodeInNativeAndCodePage932Shown) {
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    const platform::FilePath here = platform::proposedFolder();
    SetCurrentDirectoryW(before);
    // Finding out that the folder may be written leaves nothing in it.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do EXPECT_TRUE(found.cFileName[0] == L'.') << "left behind: " << win32text::toUtf8(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    std::wstring expected = folder;
    expected.pop_back();  // the system reports it without the final separator
    EXPECT_EQ(win32text::fromUtf8(here.native), expected);
    EXPECT_NE(here.shown.find("\x8c\x76\x8e\x5a\x8c\x8b\x89\xca"), std::string::npos) << "計算結果 in code page 932";
    EXPECT_NE(here.shown.find('?'), std::string::npos);
    EXPECT_EQ(platform::pathSeparator(), '\\');
}

TEST(Win32Clocks, AgreeWithTheCRuntime) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    const platform::SystemTime t = platform::getLocalTime();
    const long long ours = ((t.year * 12LL + t.month) * 31 + t.day) * 86400LL + t.hour * 3600 + t.minute * 60 + t.second;
    const long long theirs = (((local.tm_year + 1900) * 12LL + local.tm_mon + 1) * 31 + local.tm_mday) * 86400LL +
                             local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    EXPECT_LE(ours - theirs, 2);
    EXPECT_GE(ours - theirs, -2);
    EXPECT_LT(t.milliseconds, 1000);

    std::uint64_t frequency = 0;
    ASSERT_TRUE(platform::queryPerformanceFrequency(frequency));
    EXPECT_GT(frequency, 0u);
    const std::uint64_t c0 = platform::queryPerformanceCounter();
    const std::uint32_t t0 = platform::getTickCount();
    Sleep(50);
    const std::uint64_t c1 = platform::queryPerformanceCounter();
    const std::uint32_t t1 = platform::getTickCount();
    EXPECT_GE(c1 - c0, frequency / 50) << "at least 20 ms on the counter";
    EXPECT_GE(static_cast<std::uint32_t>(t1 - t0), 20u);
    EXPECT_LT(static_cast<std::uint32_t>(t1 - t0), 5000u);
}

TEST(Win32System, VersionAndMemory) {
    const platform::OsVersion v = platform::osVersion();
    EXPECT_EQ(v.family, platform::OsFamily::WindowsNt);
    EXPECT_GE(v.major, 5);
    auto* block = static_cast<unsigned char*>(platform::allocateZeroed(1 << 22));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < (1u << 22); i += 4093) ASSERT_EQ(block[i], 0);
    platform::release(block);
    EXPECT_EQ(platform::allocateZeroed(static_cast<std::size_t>(1) << 60), nullptr);
}

// Started by a double-click, a program may be handed a dropped file: it starts its dialogue as ever.
TEST(Win32System, TheCommandLineIsNotRead) {
    char name[] = "duostep.exe", dropped[] = "C:\\result.txt", help[] = "--help";
    char* argv[] = {name, dropped, help, nullptr};
    EXPECT_TRUE(platform::programArguments(3, argv).empty());
}

// Takes what is pending (painting, activation) so that the next poll sees only what the test posts.
void drain() {
    for (int i = 0; i < 1000 && platform::pollWindowEvent() != platform::WindowEvent::None; ++i) {
    }
}

TEST(Win32Window, GeometryTextAndTheCloseCheck) {
    platform::startPlatform();
    ASSERT_TRUE(platform::createConsoleFont("Terminal", 12));
    ASSERT_TRUE(platform::openMainWindow("Zerbant v1.03", 215, 1, 400, 180));
    platform::createTextArea(0, 0, 400, 180);
    platform::applyConsoleFont();
    HWND window = FindWindowW(L"NFactorialConsole", nullptr);
    ASSERT_NE(window, nullptr);
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    EXPECT_EQ(outer.left, 215);
    EXPECT_EQ(outer.top, 1);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 180);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
    EXPECT_NE(style & WS_THICKFRAME, 0);

    HWND area = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    ASSERT_NE(area, nullptr);
    platform::setTextAreaText("\x8c\x76\x8e\x5a\rb&c");  // 計算 CR b&c
    wchar_t text[64] = {};
    GetWindowTextW(area, text, 64);
    EXPECT_STREQ(text, L"計算\r\nb&c");
    EXPECT_NE(GetWindowLongW(area, GWL_STYLE) & SS_NOPREFIX, 0) << "an & in a path is shown as it is";

    // Whatever "Terminal" is on this system, the console font must hold code page 932 text.
    auto font = reinterpret_cast<HFONT>(SendMessageW(area, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(area);
    HGDIOBJ old = SelectObject(dc, font);
    FONTSIGNATURE signature{};
    const int charset = GetTextCharsetInfo(dc, &signature, 0);
    SelectObject(dc, old);
    ReleaseDC(area, dc);
    EXPECT_TRUE(charset == SHIFTJIS_CHARSET || (signature.fsCsb[0] & FS_JISJAPAN) != 0) << charset;

    platform::setMainWindowTitle("Zerbant v1.03 - \x8c\x76!");
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Zerbant v1.03 - 計!");

    drain();
    EXPECT_EQ(platform::pollWindowEvent(), platform::WindowEvent::None);
    PostMessageW(window, WM_USER, 0, 0);
    EXPECT_EQ(platform::pollWindowEvent(), platform::WindowEvent::Other);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(platform::pollWindowEvent(), platform::WindowEvent::CloseRequest);
    EXPECT_TRUE(IsWindow(window)) << "a close request leaves the window open";
    drain();
    EXPECT_EQ(platform::pollWindowEvent(), platform::WindowEvent::None) << "the request is used up";
    // What Alt+F4 and the system menu send; the window procedure sees it as WM_CLOSE inside dispatch.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(platform::pollWindowEvent(), platform::WindowEvent::CloseRequest);
    // One event per poll: a close request behind another message waits for the next poll.
    drain();
    PostMessageW(window, WM_USER, 0, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(platform::pollWindowEvent(), platform::WindowEvent::Other);
    EXPECT_EQ(platform::pollWindowEvent(), platform::WindowEvent::CloseRequest);

    platform::closeMainWindow();
    EXPECT_FALSE(IsWindow(window));
    platform::setTextAreaText("nothing to show");  // no window: no effect, no crash
    platform::endPlatform();
}

// ---- The display scale ---------------------------------------------------------------------
// The core gives the window's geometry in pixels at 96 DPI; at any other DPI the whole console
// must scale with it, so that it looks and wraps as it does at 96 DPI.

int displayDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The console as the program opens it.
void openConsole() {
    platform::startPlatform();
    ASSERT_TRUE(platform::createConsoleFont("Terminal", 12));
    ASSERT_TRUE(platform::openMainWindow("Zerbant v1.03", 215, 1, 400, 180));
    platform::createTextArea(0, 0, 400, 180);
    platform::applyConsoleFont();
}

struct FontMeasure {
    int emHeight = 0;    // the size the font was asked for, in pixels
    int lineHeight = 0;  // how far apart the static control sets its lines
    int widest = 0;      // the widest of the measured lines
    bool japanese = false;
};

FontMeasure measure(HWND control, const std::vector<std::wstring>& lines) {
    FontMeasure m;
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (font == nullptr) return m;
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    m.emHeight = metrics.tmHeight - metrics.tmInternalLeading;
    m.lineHeight = metrics.tmHeight;
    for (const std::wstring& line : lines) {
        SIZE size{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        m.widest = std::max(m.widest, static_cast<int>(size.cx));
    }
    FONTSIGNATURE signature{};
    const int charset = GetTextCharsetInfo(dc, &signature, 0);
    m.japanese = charset == SHIFTJIS_CHARSET || (signature.fsCsb[0] & FS_JISJAPAN) != 0;
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return m;
}

// The widest lines the console shows: the banner's separator, the time by the counter (eight places
// at wine's 10 MHz), a saved path as long as it is ever shown (43 bytes between the quotes) and the
// summary of the largest n (only how many digits there are matters here).
const std::vector<std::wstring> WidestLines = {
    L"  " + std::wstring(45, L'-'),
    L"ＱＰ時間 = 00:00:00.00298270 (by QueryPerformance)",
    L"--> \"C:\\Users\\someone\\Documents\\fact...\\1001.txt\"",
    L"2500000! = 1.23456789012345678901234 x 10^14909117",
};

int scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

TEST(Win32Display, TheConsoleScalesAsAWhole) {
    const int dpi = displayDpi();
    if (const char* wanted = std::getenv("ZB_DISPLAY_DPI")) {
        ASSERT_EQ(dpi, std::atoi(wanted)) << "the display is not set to the DPI this run is for";
    }
    openConsole();
    HWND window = FindWindowW(L"NFactorialConsole", nullptr);
    ASSERT_NE(window, nullptr);
    HWND area = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    ASSERT_NE(area, nullptr);
    RECT outer{}, client{}, areaRect{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    GetWindowRect(area, &areaRect);
    // 215, 1 and 400 x 180 at 96 DPI; a pixel of rounding either way.
    EXPECT_NEAR(outer.left, scaled(215, dpi), 1);
    EXPECT_NEAR(outer.top, scaled(1, dpi), 1);
    EXPECT_NEAR(client.right, scaled(400, dpi), 1);
    EXPECT_NEAR(client.bottom, scaled(180, dpi), 1);
    EXPECT_EQ(areaRect.right - areaRect.left, client.right) << "the text area fills the client area";
    EXPECT_EQ(areaRect.bottom - areaRect.top, client.bottom);

    const FontMeasure font = measure(area, WidestLines);
    EXPECT_EQ(font.emHeight, MulDiv(12, dpi, 72)) << "12 points at this DPI";
    EXPECT_TRUE(font.japanese);
    // Nine retained lines and the status line beneath them, each a full line of the font.
    EXPECT_LE(10 * font.lineHeight, areaRect.bottom - areaRect.top) << "line height " << font.lineHeight;
    EXPECT_LE(font.widest, areaRect.right - areaRect.left) << "the widest lines must not wrap";
    platform::closeMainWindow();
    platform::endPlatform();
}

TEST(Win32Display, ADpiChangeTakesTheSuggestedRectangle) {
    const int dpi = displayDpi();
    openConsole();
    HWND window = FindWindowW(L"NFactorialConsole", nullptr);
    ASSERT_NE(window, nullptr);
    HWND area = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    ASSERT_NE(area, nullptr);
    platform::setTextAreaText("kept");
    RECT outer{};
    GetWindowRect(window, &outer);

    // What the system sends when the window is dragged onto a monitor with another scale.
    for (const int next : {dpi == 192 ? 144 : 192, dpi}) {
        SCOPED_TRACE(next);
        const RECT suggested{40, 30, 40 + MulDiv(outer.right - outer.left, next, dpi),
                             30 + MulDiv(outer.bottom - outer.top, next, dpi)};
        const auto before = reinterpret_cast<HFONT>(SendMessageW(area, WM_GETFONT, 0, 0));
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(next, next), reinterpret_cast<LPARAM>(&suggested));
        RECT now{}, areaRect{};
        GetWindowRect(window, &now);
        EXPECT_EQ(now.left, suggested.left);
        EXPECT_EQ(now.top, suggested.top);
        EXPECT_EQ(now.right, suggested.right);
        EXPECT_EQ(now.bottom, suggested.bottom);
        GetWindowRect(area, &areaRect);
        EXPECT_EQ(areaRect.right - areaRect.left, scaled(400, next));
        EXPECT_EQ(areaRect.bottom - areaRect.top, scaled(180, next));
        const FontMeasure font = measure(area, WidestLines);
        EXPECT_EQ(font.emHeight, MulDiv(12, next, 72));
        EXPECT_TRUE(font.japanese);
        EXPECT_LE(10 * font.lineHeight, areaRect.bottom - areaRect.top);
        EXPECT_LE(font.widest, areaRect.right - areaRect.left);
        EXPECT_EQ(GetObjectType(before), 0u) << "the font for the old DPI is let go";
    }
    wchar_t text[16] = {};
    GetWindowTextW(area, text, 16);
    EXPECT_STREQ(text, L"kept");
    platform::closeMainWindow();
    platform::endPlatform();
}

// What the text area showed when a message box came up, read by a timer inside its loop.
std::wstring shownAtBox;
void CALLBACK readTextAreaAndClose(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = FindWindowW(L"#32770", L"Attention!");
    if (box == nullptr || !shownAtBox.empty()) return;
    HWND area = FindWindowExW(FindWindowW(L"NFactorialConsole", nullptr), nullptr, L"STATIC", nullptr);
    wchar_t text[128] = {};
    GetWindowTextW(area, text, 128);
    shownAtBox = text;
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
}

std::wstring areaText(HWND area) {
    wchar_t text[128] = {};
    GetWindowTextW(area, text, 128);
    return text;
}

// Status lines come thousands a second: one right after another may wait (the rule's own test
// holds the clock), but the newest is on the screen by the time a dialog asks anything, and every
// other text shows at once.
TEST(Win32Window, AStatusLineRightAfterAnotherWaitsForTheNextDialog) {
    platform::startPlatform();
    ASSERT_TRUE(platform::openMainWindow("Zerbant v1.03", 215, 1, 400, 180));
    platform::createTextArea(0, 0, 400, 180);
    HWND area = FindWindowExW(FindWindowW(L"NFactorialConsole", nullptr), nullptr, L"STATIC", nullptr);
    ASSERT_NE(area, nullptr);
    platform::setTextAreaText("a\rb\r");
    EXPECT_EQ(areaText(area), L"a\r\nb\r\n") << "a line printed shows at once";
    platform::setStatusLine("1000");
    platform::setStatusLine("2000");
    Sleep(40);  // longer than any hold
    platform::setStatusLine("3000");
    EXPECT_EQ(areaText(area), L"a\r\nb\r\n3000") << "a status line after a pause shows at once, beneath the text";
    platform::setStatusLine("4000");
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, readTextAreaAndClose);
    platform::messageBox("Attention!", "?", platform::BoxIcon::Warning, platform::BoxButtons::OkCancel,
                         platform::BoxAnswer::Cancel);
    KillTimer(nullptr, timer);
    EXPECT_EQ(shownAtBox, L"a\r\nb\r\n4000") << "the newest progress line is up when the box asks";
    platform::setTextAreaText("a\rb\rc\r");
    EXPECT_EQ(areaText(area), L"a\r\nb\r\nc\r\n") << "a printed line shows at once, also right after";
    platform::closeMainWindow();
    platform::endPlatform();
}

// What a message box showed and where, read by a timer inside its loop, which then presses OK.
struct BoxLook {
    bool seen = false;
    RECT box{}, mainFrame{}, mainClient{};
    std::vector<std::wstring> buttons;
    std::wstring text;
    bool icon = false;
};
BoxLook boxLook;

BOOL CALLBACK lookAtBoxItem(HWND item, LPARAM) {
    wchar_t className[32] = {}, text[256] = {};
    GetClassNameW(item, className, 32);
    GetWindowTextW(item, text, 256);
    if (lstrcmpiW(className, L"Button") == 0) boxLook.buttons.push_back(text);
    else if ((GetWindowLongW(item, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) boxLook.icon = true;
    else if (lstrcmpiW(className, L"Static") == 0) boxLook.text += text;
    return TRUE;
}

void CALLBACK lookAtClosingBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = FindWindowW(L"#32770", L"計算終了");
    if (box == nullptr || boxLook.seen || !IsWindowVisible(box)) return;
    boxLook.seen = true;
    GetWindowRect(box, &boxLook.box);
    HWND main = FindWindowW(L"NFactorialConsole", nullptr);
    GetWindowRect(main, &boxLook.mainFrame);
    GetClientRect(main, &boxLook.mainClient);
    MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&boxLook.mainClient), 2);
    EnumChildWindows(box, lookAtBoxItem, 0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// The closing box and the save-failure boxes open after the run: they must leave the console's
// client area, with the summary and the time lines, in view. Below the window where the screen
// has room (a window over the middle of the screen, where a box is centred), else above it.
TEST(Win32Window, ABoxOpensOffTheConsole) {
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    for (const int top : {screenHeight / 2 - 90, screenHeight - 260}) {
        SCOPED_TRACE(top);
        boxLook = BoxLook{};
        platform::startPlatform();
        ASSERT_TRUE(platform::openMainWindow("Zerbant v1.03", 215, top, 400, 180));
        platform::createTextArea(0, 0, 400, 180);
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, lookAtClosingBox);
        const platform::BoxAnswer answer = platform::messageBox(
            win32text::toCp932(L"計算終了"), win32text::toCp932(L"計算結果を出力しました。\rプログラムを終了します。"),
            platform::BoxIcon::Information, platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
        KillTimer(nullptr, timer);
        platform::closeMainWindow();
        platform::endPlatform();
        ASSERT_TRUE(boxLook.seen);
        EXPECT_EQ(answer, platform::BoxAnswer::Ok);
        RECT overlap{};
        EXPECT_FALSE(IntersectRect(&overlap, &boxLook.box, &boxLook.mainClient))
            << "box " << boxLook.box.left << "," << boxLook.box.top << " to " << boxLook.box.right << ","
            << boxLook.box.bottom << " over the client area from " << boxLook.mainClient.left << ","
            << boxLook.mainClient.top;
        if (top < screenHeight / 2) EXPECT_GE(boxLook.box.top, boxLook.mainFrame.bottom) << "below the window";
        else EXPECT_LE(boxLook.box.bottom, boxLook.mainFrame.top) << "above the window";
        EXPECT_GE(boxLook.box.top, 0);
        EXPECT_LE(boxLook.box.bottom, screenHeight);
        // The box itself is as it was: its text, its icon and one OK.
        EXPECT_EQ(boxLook.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_TRUE(boxLook.icon);
        EXPECT_EQ(boxLook.text, L"計算結果を出力しました。\r\nプログラムを終了します。");
    }
}

// The text area's paints, counted by a window procedure put in front of its own.
WNDPROC staticProc = nullptr;
int areaPaints = 0;
int paintsWhenDialogClosed = -1;

LRESULT CALLBACK countPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) ++areaPaints;
    return CallWindowProcW(staticProc, window, message, wParam, lParam);
}

void CALLBACK cancelSaveDialog(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = FindWindowW(L"#32770", L"出力ファイルの指定");
    if (dialog == nullptr || paintsWhenDialogClosed >= 0 || !IsWindowVisible(dialog)) return;
    paintsWhenDialogClosed = areaPaints;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// After the save dialog the run waits for the next second reading no message: the window is
// painted again before saveFileDialog returns, not when messages are next read.
TEST(Win32Window, TheConsoleIsPaintedAgainWhenTheSaveDialogCloses) {
    openConsole();
    HWND area = FindWindowExW(FindWindowW(L"NFactorialConsole", nullptr), nullptr, L"STATIC", nullptr);
    ASSERT_NE(area, nullptr);
    platform::setTextAreaText("a\rb\r");
    drain();
    staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(area, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countPaints)));
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, cancelSaveDialog);
    const platform::FilePath chosen =
        platform::saveFileDialog(win32text::toCp932(L"出力ファイルの指定"), platform::FilePath{}, "1000.txt",
                                 win32text::toCp932(L"出力ファイル (*.txt)"), "*.txt");
    KillTimer(nullptr, timer);
    const int paintsAfter = areaPaints;
    SetWindowLongPtrW(area, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(staticProc));
    platform::closeMainWindow();
    platform::endPlatform();
    EXPECT_TRUE(chosen.empty());
    ASSERT_GE(paintsWhenDialogClosed, 0) << "the dialog never showed";
    EXPECT_GT(paintsAfter, paintsWhenDialogClosed);
}

// The input box is modal: a timer that fires inside its message loop looks at it and closes it.
struct InputBoxLook {
    bool seen = false;
    std::wstring face;
    int missingGlyphs = -1;
};
InputBoxLook inputBoxLook;
const std::wstring InputBoxPrompt = L"ｎの値を入力してください (整数ｎ：0-2500000)";

void CALLBACK lookAtInputBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = FindWindowW(L"#32770", L"n ! の計算");
    if (box == nullptr || inputBoxLook.seen) return;
    inputBoxLook.seen = true;
    HWND prompt = FindWindowExW(box, nullptr, L"Static", nullptr);
    auto font = reinterpret_cast<HFONT>(SendMessageW(prompt, WM_GETFONT, 0, 0));
    HDC dc = GetDC(prompt);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    inputBoxLook.face = face;
    std::vector<WORD> glyphs(InputBoxPrompt.size());
    if (GetGlyphIndicesW(dc, InputBoxPrompt.c_str(), static_cast<int>(InputBoxPrompt.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR) {
        inputBoxLook.missingGlyphs = 0;
        for (WORD g : glyphs) inputBoxLook.missingGlyphs += g == 0xFFFF;
    }
    SelectObject(dc, old);
    ReleaseDC(prompt, dc);
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
}

TEST(Win32Display, TheInputBoxFontHoldsTheJapanesePrompt) {
    // Under wine with a non-Japanese code page "MS Shell Dlg" has no kana or kanji, as on most Windows.
    platform::startPlatform();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, lookAtInputBox);
    const std::string answer =
        platform::inputBox(win32text::toCp932(L"n ! の計算"), win32text::toCp932(InputBoxPrompt), "");
    KillTimer(nullptr, timer);
    platform::endPlatform();
    ASSERT_TRUE(inputBoxLook.seen);
    EXPECT_EQ(answer, "") << "closed as Escape closes it";
    EXPECT_EQ(inputBoxLook.missingGlyphs, 0) << "face " << win32text::toUtf8(inputBoxLook.face) << ", code page "
                                              << GetACP();
}

}  // namespace
