// The Win32 backend on its own: text conversions, files with Unicode paths, clocks, memory, the
// main window with its close check, its display scaling and the input box's font. Runs under wine
// (with a display, at the DPI that ZB_DISPLAY_DPI names) or on Windows.
#include <windows.h>
// After windows.h: the known folders need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/window_rules.h"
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

std::string bytesOf(const std::wstring& path) {
    const std::wstring wide = readWhole(path);
    std::string bytes;
    for (wchar_t c : wide) bytes += static_cast<char>(c);
    return bytes;
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << win32text::toUtf8(path);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
}

// Every name in a folder, hidden ones included, in the order the system lists them.
std::vector<std::wstring> namesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do
        if (lstrcmpW(found.cFileName, L".") != 0 && lstrcmpW(found.cFileName, L"..") != 0) names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A Linux folder as wine's Z: drive names it, with a separator at the end.
std::wstring wineFolder(const char* linuxPath) {
    std::wstring path = L"Z:" + win32text::fromUtf8(linuxPath);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (path.back() != L'\\') path += L'\\';
    return path;
}

platform::FilePath filePath(const std::wstring& path) { return {win32text::toUtf8(path), win32text::toCp932(path)}; }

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
    platform::FilePath pathOf(const std::wstring& name) const { return filePath(folder + name); }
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

// Yesterday's result stays whole under its name until the whole new one takes its place in one step.
TEST_F(TempFolder, ASaveReplacesTheFileWholeAndKeepsItsAttributes) {
    const std::wstring name = folder + L"again";
    const std::string yesterday = std::string(100000, '7') + "\r\n";
    writeBytes(name, yesterday);
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    platform::OutputFile* file = platform::createOutputFile(pathOf(L"again"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(file, "short", 5));
    EXPECT_EQ(bytesOf(name), yesterday) << "others read the old file whole while the new one is written";
    HANDLE writer = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "but no one writes it meanwhile";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_EQ(namesIn(folder).size(), 2u) << "the new file is written beside it";

    platform::FilePath leftover{"x", "x"};
    ASSERT_TRUE(platform::finishOutputFile(file, &leftover));
    EXPECT_TRUE(leftover.empty());
    EXPECT_EQ(bytesOf(name), "short") << "the whole new file, no extension added";
    EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{L"again"}) << "nothing left beside it";
    EXPECT_EQ(GetFileAttributesW(name.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    // A new file is not hidden, though it is written under a hidden name.
    file = platform::createOutputFile(pathOf(L"new.txt"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(file, "new", 3));
    ASSERT_TRUE(platform::finishOutputFile(file));
    EXPECT_EQ(bytesOf(folder + L"new.txt"), "new");
    EXPECT_EQ(GetFileAttributesW((folder + L"new.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A save that fails anywhere keeps the file it was to replace byte for byte, and leaves nothing beside it.
TEST_F(TempFolder, AFailedSaveKeepsTheOldFileByteForByte) {
    const std::wstring name = folder + L"kept.txt";
    const std::string yesterday = "2500000! " + std::string(45, '-') + "\r\n" + std::string(300000, '9');
    struct Case {
        const char* what;
        DWORD holderShare;  // another program has the file open with this sharing, or 0 for none
        bool abandon;       // the core gives up after a failed write
    };
    for (const Case c : {Case{"a write failed", 0, true},
                         Case{"another program holds the file, so it cannot be replaced",
                              FILE_SHARE_READ | FILE_SHARE_WRITE, false}}) {
        SCOPED_TRACE(c.what);
        writeBytes(name, yesterday);
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.holderShare != 0) {
            holder = CreateFileW(name.c_str(), GENERIC_READ, c.holderShare, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        platform::OutputFile* file = platform::createOutputFile(pathOf(L"kept.txt"));
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(platform::writeOutputFile(file, "today's", 7));
        platform::FilePath leftover{"x", "x"};
        if (c.abandon) platform::abandonOutputFile(file, &leftover);
        else EXPECT_FALSE(platform::finishOutputFile(file, &leftover));
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        EXPECT_TRUE(leftover.empty());
        EXPECT_EQ(bytesOf(name), yesterday);
        EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{L"kept.txt"});
    }
}

// The new file that cannot be removed after a failure (another program has it open) is named.
TEST_F(TempFolder, ANewFileThatCannotBeRemovedIsNamed) {
    platform::OutputFile* file = platform::createOutputFile(pathOf(L"out.txt"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(file, "part", 4));
    const std::vector<std::wstring> names = namesIn(folder);
    ASSERT_EQ(names.size(), 1u);
    const std::wstring beside = folder + names[0];
    HANDLE reader = CreateFileW(beside.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    platform::FilePath leftover;
    platform::abandonOutputFile(file, &leftover);
    CloseHandle(reader);
    EXPECT_EQ(win32text::fromUtf8(leftover.native), beside);
    EXPECT_EQ(leftover.shown, win32text::toCp932(beside));
    EXPECT_FALSE(exists(folder + L"out.txt"));
}

// A device is no file to replace: it is written as it is, and nothing is made beside it.
TEST_F(TempFolder, ADeviceIsWrittenInPlace) {
    platform::OutputFile* file = platform::createOutputFile(pathOf(L"NUL"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(file, "gone", 4));
    EXPECT_TRUE(platform::finishOutputFile(file));
    EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{});
}

TEST_F(TempFolder, FailuresCreateNothingAndAbandonRemoves) {
    // The classic path limit: 259 characters are a path, 260 are none (as the save dialog's own
    // limit had it), and a NUL ends no name early.
    const std::size_t room = MAX_PATH - 1 - folder.size();
    const std::wstring longest = std::wstring(room - 4, L'x') + L".txt";
    platform::FilePath withNul = pathOf(L"a.txt");
    withNul.native += std::string("\0.evil", 6);
    for (const platform::FilePath& refused : {pathOf(L"missing\\out.txt"), pathOf(L"bad|name.txt"), platform::FilePath{},
                                              withNul, pathOf(L"y" + longest)}) {
        SCOPED_TRACE(refused.shown);
        EXPECT_EQ(platform::createOutputFile(refused), nullptr);
        EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{});
    }
    platform::OutputFile* longFile = platform::createOutputFile(pathOf(longest));
    ASSERT_NE(longFile, nullptr) << "the longest path";
    ASSERT_TRUE(platform::writeOutputFile(longFile, "edge", 4));
    ASSERT_TRUE(platform::finishOutputFile(longFile));
    EXPECT_EQ(bytesOf(folder + longest), "edge");
    DeleteFileW((folder + longest).c_str());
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

// Started in the Windows folder or System32 (a shortcut without a working folder, or as
// administrator), where this user may even write: the documents folder is proposed instead.
TEST(Win32Files, TheWindowsFolderIsNeverProposed) {
    wchar_t windows[MAX_PATH] = {}, system[MAX_PATH] = {}, before[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // The documents folder, or the home folder where that cannot be written (wine links the
    // documents folder to $HOME, which a display of the tests makes and removes again).
    std::wstring documents;
    for (REFKNOWNFOLDERID id : {FOLDERID_Documents, FOLDERID_Profile}) {
        PWSTR known = nullptr;
        const bool found = SHGetKnownFolderPath(id, 0, nullptr, &known) == S_OK;
        if (found) documents = known;
        CoTaskMemFree(known);
        if (!found) continue;
        const std::wstring probe = documents + L"\\probe.txt";
        HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        CloseHandle(h);
        break;
    }
    // A folder of its own whose name only begins like the Windows folder's is no system folder.
    const std::wstring alike = std::wstring(windows) + L"-results";
    ASSERT_TRUE(CreateDirectoryW(alike.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    GetCurrentDirectoryW(MAX_PATH, before);
    for (const auto& [start, proposed] : {std::pair<std::wstring, std::wstring>{windows, documents},
                                          {system, documents},
                                          {std::wstring(system) + L"\\drivers", documents},
                                          {alike, alike}}) {
        SCOPED_TRACE(win32text::toUtf8(start));
        ASSERT_TRUE(SetCurrentDirectoryW(start.c_str()));
        const platform::FilePath folder = platform::proposedFolder();
        SetCurrentDirectoryW(before);
        EXPECT_EQ(win32text::fromUtf8(folder.native), proposed);
    }
    RemoveDirectoryW(alike.c_str());
}

// ---- Small disks: a full one and a read-only folder, made by small_disks.sh ------------------

// A save onto a full disk fails at a write: the file it was to replace stays byte for byte.
TEST(Win32SmallDisk, AFullDiskKeepsTheOldFile) {
    const char* full = std::getenv("ZB_FULL_DISK");
    if (full == nullptr) GTEST_SKIP() << "no full disk here (tests/wine/small_disks.sh makes one)";
    const std::wstring folder = wineFolder(full), name = folder + L"2500000.txt";
    const std::string yesterday = std::string(120 * 1024, '5');
    writeBytes(name, yesterday);
    platform::OutputFile* file = platform::createOutputFile(filePath(name));
    ASSERT_NE(file, nullptr);
    const std::string block(64 * 1024, '8');
    bool written = true;
    for (int i = 0; i < 64 && written; ++i) written = platform::writeOutputFile(file, block.data(), block.size());
    EXPECT_FALSE(written) << "4 MB fit on the small disk";
    platform::FilePath leftover{"x", "x"};
    if (written) EXPECT_FALSE(platform::finishOutputFile(file, &leftover));
    else platform::abandonOutputFile(file, &leftover);
    EXPECT_TRUE(leftover.empty());
    EXPECT_EQ(bytesOf(name), yesterday);
    EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{L"2500000.txt"});
    DeleteFileW(name.c_str());
}

// A folder that takes no new file: a file in it that may be written is written in place; a new
// name there cannot be opened.
TEST(Win32SmallDisk, AReadOnlyFolderIsWrittenInPlace) {
    const char* readOnly = std::getenv("ZB_READ_ONLY_FOLDER");
    if (readOnly == nullptr) GTEST_SKIP() << "no read-only folder here (tests/wine/small_disks.sh makes one)";
    const std::wstring folder = wineFolder(readOnly), name = folder + L"writable.txt";
    writeBytes(name, std::string(5000, '1'));
    platform::OutputFile* file = platform::createOutputFile(filePath(name));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::writeOutputFile(file, "new", 3));
    ASSERT_TRUE(platform::finishOutputFile(file));
    EXPECT_EQ(bytesOf(name), "new");
    EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{L"writable.txt"});
    EXPECT_EQ(platform::createOutputFile(filePath(folder + L"other.txt")), nullptr);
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
    // 215, 1 and 400 x 180 at 96 DPI, a pixel of rounding either way; at a high scale on a small
    // screen moved as little as needed to be wholly on it, the close box with it.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& work = monitor.rcWork;
    EXPECT_NEAR(outer.left, std::min(scaled(215, dpi), static_cast<int>(work.right - (outer.right - outer.left))), 1);
    EXPECT_NEAR(outer.top, std::min(scaled(1, dpi), static_cast<int>(work.bottom - (outer.bottom - outer.top))), 1);
    EXPECT_TRUE(outer.left >= work.left && outer.top >= work.top && outer.right <= work.right &&
                outer.bottom <= work.bottom)
        << "the window " << outer.left << "," << outer.top << " to " << outer.right << "," << outer.bottom
        << " on a screen of " << work.right << " x " << work.bottom;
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
    // Read after that paint, so no later than the clock the hold is counted from.
    const DWORD painted = GetTickCount();
    EXPECT_EQ(areaText(area), L"a\r\nb\r\n") << "a line printed shows at once";
    platform::setStatusLine("1000");
    platform::setStatusLine("2000");
    // Past the hold by the clock the rule reads, however late a loaded machine wakes this thread.
    while (GetTickCount() - painted <= windowrules::StatusHoldMs) Sleep(5);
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

std::wstring clipboardText() {
    std::wstring text = L"<no text>";
    if (!OpenClipboard(nullptr)) return L"<clipboard busy>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void putOnClipboard(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(GlobalLock(block)));
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

// A key as the run's checks take it, with Ctrl held or not.
void pressKey(HWND window, WPARAM key, bool control) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = control ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageW(window, WM_KEYDOWN, key, 1);
    drain();  // one message a check, the key's among them
    keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
    SetKeyboardState(keys);
}

// Ctrl+C in the window during a run copies what the console shows, the status line with it, as
// text with CR LF between lines; the window's texts stay as they were. C alone copies nothing.
TEST(Win32Window, CtrlCCopiesTheConsoleText) {
    openConsole();
    HWND window = FindWindowW(L"NFactorialConsole", nullptr);
    HWND area = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    ASSERT_NE(area, nullptr);
    platform::setTextAreaText(win32text::toCp932(L" 1000! の計算を行います｜\r  概算桁数 = 2568 桁\r"));
    platform::setStatusLine("00:00:00  [ 1000 ]  2568\x8c\x85");  // 桁
    platform::setStatusLine("00:00:00  [ 2000 ]  5736\x8c\x85");  // right after: held, not yet painted
    drain();
    const std::wstring shown = L" 1000! の計算を行います｜\r\n  概算桁数 = 2568 桁\r\n00:00:00  [ 2000 ]  5736桁";

    putOnClipboard(L"before");
    pressKey(window, 'C', false);
    EXPECT_EQ(clipboardText(), L"before") << "C alone";
    pressKey(window, 'C', true);
    EXPECT_EQ(clipboardText(), shown);
    EXPECT_EQ(areaText(area), shown);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Zerbant v1.03");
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

// ---- A minimized window (a window manager's, as on Windows) ---------------------------------

// Messages for a while, as the program's own dialogs would read them.
void pumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    MSG message;
    while (GetTickCount() - start < milliseconds) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// Where a box opened and what the main window was then, read by a timer inside the box's loop.
struct BoxOnScreen {
    std::wstring title;
    bool seen = false;
    bool mainIconic = true;
    RECT box{}, mainClient{}, screen{};
};
BoxOnScreen boxOnScreen;

void CALLBACK lookWhereTheBoxIs(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = FindWindowW(L"#32770", boxOnScreen.title.c_str());
    if (box == nullptr || boxOnScreen.seen || !IsWindowVisible(box)) return;
    boxOnScreen.seen = true;
    GetWindowRect(box, &boxOnScreen.box);
    HWND main = FindWindowW(L"NFactorialConsole", nullptr);
    boxOnScreen.mainIconic = IsIconic(main) != 0;
    GetClientRect(main, &boxOnScreen.mainClient);
    MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&boxOnScreen.mainClient), 2);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor);
    boxOnScreen.screen = monitor.rcWork;
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
}

// A window minimized during a run sits at (-32000, -32000): the close question and the closing box
// bring it back and open beside it on the screen, where the user sees them.
TEST(Win32Minimized, ABoxForAMinimizedWindowRestoresItAndOpensOnTheScreen) {
    openConsole();
    HWND window = FindWindowW(L"NFactorialConsole", nullptr);
    ASSERT_NE(window, nullptr);
    struct Case {
        const wchar_t* title;
        platform::BoxIcon icon;
        platform::BoxButtons buttons;
    };
    for (const Case c : {Case{L"Attention!", platform::BoxIcon::Warning, platform::BoxButtons::OkCancel},
                         Case{L"計算終了", platform::BoxIcon::Information, platform::BoxButtons::Ok}}) {
        SCOPED_TRACE(win32text::toUtf8(c.title));
        ShowWindow(window, SW_MINIMIZE);
        for (int i = 0; i < 100 && !IsIconic(window); ++i) pumpFor(20);
        pumpFor(300);  // the window manager's answer
        RECT minimized{};
        GetWindowRect(window, &minimized);
        ASSERT_TRUE(IsIconic(window));
        if (const char* managed = std::getenv("ZB_WINE_MANAGED"); managed != nullptr && managed[0] == 'Y') {
            EXPECT_LT(minimized.top, -10000) << "a window manager's minimized window is far off the screen";
        }

        boxOnScreen = BoxOnScreen{c.title};
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, lookWhereTheBoxIs);
        platform::messageBox(win32text::toCp932(c.title), "?", c.icon, c.buttons, platform::BoxAnswer::Cancel);
        KillTimer(nullptr, timer);
        ASSERT_TRUE(boxOnScreen.seen);
        EXPECT_FALSE(boxOnScreen.mainIconic) << "the window is restored for its box";
        const RECT& box = boxOnScreen.box;
        const RECT& screen = boxOnScreen.screen;
        EXPECT_TRUE(box.left >= screen.left && box.top >= screen.top && box.right <= screen.right &&
                    box.bottom <= screen.bottom)
            << "box " << box.left << "," << box.top << " to " << box.right << "," << box.bottom;
        RECT overlap{};
        EXPECT_FALSE(IntersectRect(&overlap, &box, &boxOnScreen.mainClient)) << "the box hides the console";
    }
    platform::closeMainWindow();
    platform::endPlatform();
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
