// The one seam between the program's core and what the system and window toolkit provide.
//
// Every text crossing it is a code page 932 byte string; a backend converts to its own encoding.
// Each backend (qt + terminal on Linux, win32, scripted) implements all of it; CMake picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- Life of the process ---------------------------------------------------------------

// Prepares the window toolkit, its dialogs and file access. Called once, first.
void startPlatform();
// Releases what the toolkit still holds. Called once, last; the caller then ends the process.
void endPlatform();

// ---- Whoever started the program ---------------------------------------------------------

// The arguments the program reads, from main's: those after the program's name on Linux; none on
// Windows, where a program is started by a double-click (with whatever file was dropped on it) and
// has no console to answer on.
std::vector<std::string> programArguments(int argc, char** argv);
// Writes text to standard output or standard error byte for byte, unconverted (it is ASCII and the
// command line's own arguments); false when not all of it got there.
bool writeStandardOutput(std::string_view text);
bool writeStandardError(std::string_view text);

// ---- The operating system ---------------------------------------------------------------

enum class OsFamily { Unknown, Windows9x, WindowsNt, Other };
struct OsVersion {
    OsFamily family = OsFamily::Unknown;
    std::int32_t major = 0;
    std::int32_t minor = 0;
};
OsVersion osVersion();

// ---- The main window and its text area ---------------------------------------------------

// Creates the program's one font; false when it cannot be made (the text area keeps its default).
bool createConsoleFont(std::string_view faceName, std::int32_t points);
// Creates and shows the main window with its outer top-left corner at (left, top).
bool openMainWindow(std::string_view title, std::int32_t left, std::int32_t top,
                    std::int32_t clientWidth, std::int32_t clientHeight);
// Creates the static, read-only, word-wrapping text area inside the main window.
void createTextArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
// Gives the text area the font made by createConsoleFont.
void applyConsoleFont();
// Replaces the whole text of the text area, and any status line with it; visible at once, without
// event handling. CR ends a line.
void setTextAreaText(std::string_view text);
// Shows text as the status line: one line beneath the text area's text, in place of the one before.
// Status lines come thousands a second, so one may wait a moment before it is painted, but the
// newest is on the screen before any dialog opens, the next text is shown or the window closes.
void setStatusLine(std::string_view text);
void setMainWindowTitle(std::string_view title);
void closeMainWindow();

// ---- Modal dialogs ----------------------------------------------------------------------

// Title, one-line prompt, edit field with defaultText, OK. Enter confirms, Escape gives "".
std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText);

enum class BoxIcon { Warning, Information };
enum class BoxButtons { Ok, OkCancel };
enum class BoxAnswer { Ok, Cancel };
// A CR in text starts a new line. defaultAnswer matters only with OkCancel.
BoxAnswer messageBox(std::string_view title, std::string_view text, BoxIcon icon, BoxButtons buttons,
                     BoxAnswer defaultAnswer);

// A path in two forms: native is what the system opens (UTF-8 bytes, converted to UTF-16 on
// Windows); shown is its code page 932 form for the console, "?" for what that cannot hold.
struct FilePath {
    std::string native;
    std::string shown;
    bool empty() const { return native.empty(); }
};

// The save dialog: opens in folder with fileName filled in and one file type. The folder must
// exist, there is no overwrite question, no extension is added, the current directory stays.
// Returns an empty path when cancelled.
FilePath saveFileDialog(std::string_view title, const FilePath& folder, std::string_view fileName,
                        std::string_view typeDescription, std::string_view typePattern);

// ---- The close check ---------------------------------------------------------------------

enum class WindowEvent { None, CloseRequest, Other };
// Takes at most one pending event of the main window, lets the toolkit handle it, and tells
// whether it was a request to close the window. Never waits.
WindowEvent pollWindowEvent();

// ---- Clocks ------------------------------------------------------------------------------

// The local date and time to the millisecond; dayOfWeek 0 = Sunday (never used by the core).
struct SystemTime {
    std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
    std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};
SystemTime getLocalTime();
// Milliseconds since the system started, wrapping at 2^32.
std::uint32_t getTickCount();
// The high-resolution counter and its counts per second (false: no such counter).
std::uint64_t queryPerformanceCounter();
bool queryPerformanceFrequency(std::uint64_t& countsPerSecond);

// ---- Files -------------------------------------------------------------------------------

// The folder the save dialog opens in: the process's current directory when this user may create
// a file there, else the user's documents folder, else the home folder (empty when none can be had).
// Started from a menu the current directory is often one nobody may write to.
FilePath proposedFolder();
// The separator between folders that the platform's paths use: '/' or '\\'.
char pathSeparator();

struct OutputFile;  // one result file being written, owned by the backend
// Starts replacing the file at path: the new text goes to a file of its own (in place only where
// path is no plain file, or its folder takes no new file), readable by others while it is open.
// Until finishOutputFile succeeds, path keeps what it held. nullptr when it cannot be created.
OutputFile* createOutputFile(const FilePath& path);
// Writes all size bytes or returns false.
bool writeOutputFile(OutputFile* file, const char* data, std::size_t size);
// Makes everything written reach the disk and puts it in place of the chosen file in one step.
// On any failure the chosen file keeps what it held, the new file is removed, and false comes
// back; leftover (when given) names a temporary file that could not be removed, else stays empty.
bool finishOutputFile(OutputFile* file, FilePath* leftover = nullptr);
// Gives up a file after a failed write, as finishOutputFile does on failure.
void abandonOutputFile(OutputFile* file, FilePath* leftover = nullptr);
// Called once after the closing box and the main window have closed, before endPlatform, when the
// run saved its result to path: on Linux its full path becomes one line of standard output, for a
// script to find the file; on Windows nothing.
void reportSavedFile(const FilePath& path);

// ---- Memory ------------------------------------------------------------------------------

// A zero-filled block, or nullptr when it cannot be had.
void* allocateZeroed(std::size_t bytes);
void release(void* block);

// ---- Faults for tests -------------------------------------------------------------------

// Shown the finished product's limbs (least significant first) before the run checks them; only
// the scripted backend ever changes one, to prove that the check catches it.
void productFinished(std::uint32_t* limbs, std::int32_t count);

}  // namespace platform
