// The scripted user: the window, dialogs, close requests, system and memory of a played script.
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/scripted/script.h"
#include "platform/scripted/state.h"

namespace platform {
namespace {

using scripted::quoted;
using scripted::record;
using scripted::scriptLines;

// The same state that loadScript fills, so the script must be loaded before the program asks for
// its first answer.
scripted::State& state = scripted::state();
scripted::Window& window = state.window;

// The rows of the text area, CR ending each; a status line is the last row, without one.
void recordRows(std::string_view text) {
    // "a\rb" gives the rows "a" and "b". A CR at the very end opens no further row, so "a\r" is
    // one row, while "\r\r" is two empty ones and an empty text records none.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t cr = text.find('\r', begin);
        if (cr == std::string_view::npos) cr = text.size();
        record("  |" + scripted::toUtf8(text.substr(begin, cr - begin)));
        begin = cr + 1;
    }
}

const char* iconName(BoxIcon icon) { return icon == BoxIcon::Warning ? "warning" : "information"; }

// The next answer of a kind, or nullptr when the script has no more of them.
const std::string* next(std::string_view kind, std::size_t& taken) {
    // The caller's counter moves only when an answer is handed out, so each kind of question uses
    // up its own lines in order. The pointer refers into the script's list, which stays unchanged
    // once loaded.
    const auto& answers = scriptLines(kind);
    if (taken >= answers.size()) return nullptr;
    return &answers[taken++];
}

// A line without a number matches every value: "close" alone asks at each poll, "close 3" at the
// third only. Several lines add up.
bool listed(std::string_view kind, long value) {
    for (const std::string& v : scriptLines(kind)) {
        if (v.empty() || std::atol(v.c_str()) == value) return true;
    }
    return false;
}

}  // namespace

void startPlatform() { record("[start]"); }
void endPlatform() { record("[end]"); }

OsVersion osVersion() {
    const auto& os = scriptLines("os");
    if (os.empty()) return {OsFamily::Other, 0, 0};
    // The last "os" line wins when there are several.
    const std::string& v = os.back();  // "nt 5 1", "9x 4 10" or "unknown"
    OsVersion version;
    // rfind from position 0 tests only the beginning of the text; what starts with neither prefix
    // is Unknown and keeps the version's default numbers.
    version.family = v.rfind("nt", 0) == 0   ? OsFamily::WindowsNt
                     : v.rfind("9x", 0) == 0 ? OsFamily::Windows9x
                                             : OsFamily::Unknown;
    if (version.family != OsFamily::Unknown) {
        char* end = nullptr;
        version.major = static_cast<std::int32_t>(std::strtol(v.c_str() + 3, &end, 10));
        // The first strtol leaves end just behind the major number: for "nt 5 1" it stands at "
        // 1", and strtol skips the space and reads 1.
        version.minor = static_cast<std::int32_t>(std::strtol(end, nullptr, 10));
    }
    return version;
}

bool createConsoleFont(std::string_view faceName, std::int32_t points) {
    // One "no-font" line makes every call fail, whatever its arguments; the attempt is recorded
    // either way.
    const bool made = scriptLines("no-font").empty();
    record("[font] " + quoted(faceName) + " " + std::to_string(points) + "pt" + (made ? "" : " -> failed"));
    return made;
}

bool openMainWindow(std::string_view windowTitle, std::int32_t left, std::int32_t top, std::int32_t clientWidth,
                    std::int32_t clientHeight) {
    // A refused window leaves window.open as it was, and while that is false the text, status and
    // title calls below do nothing and record nothing.
    if (!scriptLines("no-window").empty()) {
        record("[window] -> failed");
        return false;
    }
    window.open = true;
    window.title = windowTitle;
    // A window opened again starts without the text of the one before.
    window.areaText.clear();
    record("[window] " + quoted(windowTitle) + " at " + std::to_string(left) + "," + std::to_string(top) +
           " client " + std::to_string(clientWidth) + "x" + std::to_string(clientHeight));
    return true;
}

void createTextArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    record("[text-area] at " + std::to_string(left) + "," + std::to_string(top) + " size " + std::to_string(width) +
           "x" + std::to_string(height));
}

void applyConsoleFont() { record("[text-area] font applied"); }

void setTextAreaText(std::string_view text) {
    if (!window.open) return;
    window.areaText = text;
    record("[screen]");
    recordRows(window.areaText);
}

void setStatusLine(std::string_view text) {
    if (!window.open) return;
    // The screen as the user sees it, marked as one whose last row is the status line.
    record("[screen] with status line");
    // The status line is joined on for this record only and not stored in areaText, so the next
    // one replaces it. With the area "a\rb\r" and the status "c" the rows are a, b and c; without
    // the final CR, "c" would continue row b.
    recordRows(window.areaText + std::string(text));
}

void setMainWindowTitle(std::string_view newTitle) {
    if (!window.open) return;
    window.title = newTitle;
    record("[title] " + quoted(newTitle));
}

void closeMainWindow() {
    // Closing a window that is not open leaves no line in the transcript.
    if (window.open) record("[window] closed");
    window.open = false;
    window.areaText.clear();
}

// Once the answers run out, every further question gets the empty string. A bare "input" line also
// answers with an empty string, but the transcript tells the two apart by the "script ended" note.
std::string inputBox(std::string_view boxTitle, std::string_view prompt, std::string_view defaultText) {
    const std::string* answer = next("input", state.inputsTaken);
    record("[input] title=" + quoted(boxTitle) + " prompt=" + quoted(prompt) + " default=" + quoted(defaultText) +
           " -> " + (answer ? quoted(*answer) : std::string("\"\" (script ended: Escape)")));
    return answer ? *answer : std::string();
}

BoxAnswer messageBox(std::string_view boxTitle, std::string_view text, BoxIcon icon, BoxButtons buttons,
                     BoxAnswer defaultAnswer) {
    std::string line = "[box] title=" + quoted(boxTitle) + " icon=" + iconName(icon);
    // A box with only OK has nothing to decide and takes no "box" line, so a script lists answers
    // only for the boxes that offer Cancel as well.
    if (buttons == BoxButtons::Ok) {
        record(line + " buttons=ok text=" + quoted(text) + " -> ok");
        return BoxAnswer::Ok;
    }
    line += std::string(" buttons=ok,cancel default=") + (defaultAnswer == BoxAnswer::Ok ? "ok" : "cancel") +
            " text=" + quoted(text) + " -> ";
    const std::string* answer = next("box", state.boxesTaken);
    BoxAnswer result = defaultAnswer;
    // Without an answer the default stands, as if Enter were pressed. Of the answers given, only
    // the exact word "ok" means OK; any other text cancels.
    if (answer == nullptr) line += "(script ended: Enter) ";
    else result = *answer == "ok" ? BoxAnswer::Ok : BoxAnswer::Cancel;
    record(line + (result == BoxAnswer::Ok ? "ok" : "cancel"));
    return result;
}

FilePath saveFileDialog(std::string_view dialogTitle, const FilePath& folder, std::string_view fileName,
                        std::string_view typeDescription, std::string_view typePattern) {
    const std::string* answer = next("save", state.savesTaken);
    FilePath chosen;
    if (answer != nullptr && *answer == "accept") {
        // Folder and name are joined as they are, so the folder must bring its own separator at
        // the end.
        chosen.native = folder.native + std::string(fileName);
        chosen.shown = folder.shown + std::string(fileName);
    } else if (answer != nullptr && *answer != "cancel") {
        // Any other answer is itself the path. It stays in the script's UTF-8 as the native form
        // and is converted to code page 932 for showing. After "cancel" or the end of the script,
        // both forms stay as FilePath's defaults.
        chosen.native = *answer;
        chosen.shown = scripted::fromUtf8(*answer);
    }
    record("[save] title=" + quoted(dialogTitle) + " folder=" + quoted(folder.shown) + " name=" + quoted(fileName) +
           " type=" + quoted(typeDescription) + " " + quoted(typePattern) + " -> " +
           (answer == nullptr ? std::string("(script ended: Escape) ") : std::string()) + quoted(chosen.shown));
    return chosen;
}

WindowEvent pollWindowEvent() {
    // Counted before the lookup, so the first poll is number 1 and "close 1" takes effect there.
    ++state.polls;
    const bool close = listed("close", state.polls);
    record("[poll] " + std::to_string(state.polls) + (close ? " -> close request" : " -> none"));
    return close ? WindowEvent::CloseRequest : WindowEvent::None;
}

void* allocateZeroed(std::size_t bytes) {
    // Failed calls count too: with "alloc-fail 2" the second call returns null and the next one is
    // number 3. Only failures are recorded.
    ++state.allocations;
    if (listed("alloc-fail", state.allocations)) {
        record("[alloc] " + std::to_string(bytes) + " bytes -> failed");
        return nullptr;
    }
    return std::calloc(bytes, 1);
}

// Takes blocks from allocateZeroed, which come from calloc; a null pointer is allowed and does
// nothing.
void release(void* block) { std::free(block); }

void productFinished(std::uint32_t* limbs, std::int32_t count) {
    // With no limbs there is no middle one to change, so an empty product is left alone.
    if (scriptLines("corrupt-result").empty() || count == 0) return;
    // One limb in the middle, changed by one: the smallest fault a wrong carry would leave.
    std::uint32_t& limb = limbs[count / 2];
    // A zero limb goes up to 1, since subtracting would wrap it to 0xFFFFFFFF. Of 5 limbs, the one
    // at index 2 changes.
    limb = limb == 0 ? 1 : limb - 1;
    record("[fault] limb " + std::to_string(count / 2) + " of " + std::to_string(count) + " changed");
}

}  // namespace platform
