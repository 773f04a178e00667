// The main window, its text area, the console font and the modal dialogs on Win32 (UTF-16 throughout).
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/common/window_rules.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

using win32text::displayText;
using win32text::fromCp932;
using win32text::fromUtf8;
using win32text::toCp932;
using win32text::toUtf8;

constexpr wchar_t WindowClass[] = L"NFactorialConsole";
constexpr DWORD MainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
constexpr int ProgramIcon = 1;

// The core lays the window out in pixels at 96 DPI; the backend scales that to the DPI of the
// monitor the window is on, and again when the window moves to a monitor with another scale.
constexpr int BaseDpi = 96;

// Everything the backend holds, in one place.
struct Win32State {
    HINSTANCE instance = nullptr;
    bool classRegistered = false;
    HWND mainWindow = nullptr;
    HWND textArea = nullptr;
    HFONT consoleFont = nullptr;
    // Set by the window procedure when the window is asked to close; read by the close check.
    bool closeRequested = false;

    std::wstring areaText;  // the text area's own text, beneath which the status line shows
    std::wstring heldText;  // the whole text with a newer status line than the screen shows
    bool textHeld = false;
    windowrules::PaintClock paintClock;

    int windowDpi = BaseDpi;   // what the window, its text area and the console font are sized for
    RECT textAreaBase{};       // the text area as the core placed it, at 96 DPI
    std::wstring consoleFace;  // what the console font was asked for, to make it again at another DPI
    int consolePoints = 0;
    int consoleFontDpi = 0;

    HHOOK boxHook = nullptr;  // places the message box that is opening
};
Win32State ui;

void showText(const std::wstring& shown) {
    SetWindowTextW(ui.textArea, shown.c_str());
    // Nothing pumps messages during a run: paint now.
    UpdateWindow(ui.textArea);
    ui.paintClock = {GetTickCount(), true};
    ui.textHeld = false;
}

// The held status line on the screen, before a dialog waits for the user or the window goes.
void showHeldText() {
    if (ui.textHeld && ui.textArea != nullptr) showText(ui.heldText);
}

// ---- Display scale -----------------------------------------------------------------------

// Windows 10 (1607) has the per-window functions, 8.1 only the per-monitor one, 7 none: each is
// looked up at run time and has a fallback that is right for a system-DPI program.
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int EffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

struct DpiFunctions {
    GetDpiForWindowFunction forWindow = nullptr;
    AdjustWindowRectExForDpiFunction adjustWindowRect = nullptr;
    GetDpiForMonitorFunction forMonitor = nullptr;
};

template <typename Function>
Function systemFunction(HMODULE module, const char* name) {
    return module == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const DpiFunctions& dpiFunctions() {
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        f.forWindow = systemFunction<GetDpiForWindowFunction>(user32, "GetDpiForWindow");
        f.adjustWindowRect = systemFunction<AdjustWindowRectExForDpiFunction>(user32, "AdjustWindowRectExForDpi");
        // Only from System32: never a shcore.dll that lies beside the program.
        const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        f.forMonitor = systemFunction<GetDpiForMonitorFunction>(shcore, "GetDpiForMonitor");
        return f;
    }();
    return functions;
}

int scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, BaseDpi); }

// The one DPI of a system without per-monitor scaling (and the font size rule's "display").
int systemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : BaseDpi;
}

int monitorDpi(HMONITOR monitor) {
    UINT x = 0, y = 0;
    if (const auto forMonitor = dpiFunctions().forMonitor;
        forMonitor != nullptr && monitor != nullptr && forMonitor(monitor, EffectiveDpi, &x, &y) == S_OK && y > 0)
        return static_cast<int>(y);
    return systemDpi();
}

int dpiOfWindow(HWND window) {
    if (const auto forWindow = dpiFunctions().forWindow) {
        if (const UINT dpi = forWindow(window); dpi > 0) return static_cast<int>(dpi);
    }
    return monitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

// The outer size of a window with the main window's style around the given client area.
RECT frameAround(int clientWidth, int clientHeight, int dpi) {
    RECT frame{0, 0, clientWidth, clientHeight};
    if (const auto adjust = dpiFunctions().adjustWindowRect; adjust == nullptr || !adjust(&frame, MainStyle, FALSE, 0, dpi))
        AdjustWindowRectEx(&frame, MainStyle, FALSE, 0);
    return frame;
}

HFONT makeConsoleFont(const std::wstring& face, int points, int dpi);

// start, moved as little as needed to keep [start, start + size) inside [low, high); low wins.
int keepWithin(int start, int size, int low, int high) { return std::max(low, std::min(start, high - size)); }

// At a high scale on a small screen (192 DPI on 1024 x 768) the scaled place would put part of the
// window, its close box among it, off the screen: it moves as little as needed to be wholly on it.
void keepOnItsScreen(HWND window) {
    RECT outer{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(window, &outer) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    const int left = keepWithin(outer.left, outer.right - outer.left, work.left, work.right);
    const int top = keepWithin(outer.top, outer.bottom - outer.top, work.top, work.bottom);
    if (left != outer.left || top != outer.top)
        SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window has been moved to a monitor with another scale: take the size the system suggests
// and lay the text area and the font out again for the new DPI.
void followDpiChange(HWND window, int dpi, const RECT& suggested) {
    ui.windowDpi = dpi;
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (ui.textArea == nullptr) return;
    SetWindowPos(ui.textArea, nullptr, scaled(ui.textAreaBase.left, dpi), scaled(ui.textAreaBase.top, dpi),
                 scaled(ui.textAreaBase.right - ui.textAreaBase.left, dpi), scaled(ui.textAreaBase.bottom - ui.textAreaBase.top, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (ui.consoleFont == nullptr || ui.consoleFontDpi == dpi) return;
    if (HFONT font = makeConsoleFont(ui.consoleFace, ui.consolePoints, dpi)) {
        SendMessageW(ui.textArea, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        DeleteObject(ui.consoleFont);
        ui.consoleFont = font;
        ui.consoleFontDpi = dpi;
    }
}

// Ctrl+C: what the text area shows (the retained lines and the status line, CR LF between
// lines) goes to the clipboard; nothing on the window changes.
void copyConsoleText(HWND window) {
    if (ui.textArea == nullptr) return;
    showHeldText();
    const int length = GetWindowTextLengthW(ui.textArea);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(length) + 1) * sizeof(wchar_t));
    if (block == nullptr) return;
    if (auto* text = static_cast<wchar_t*>(GlobalLock(block))) {
        text[GetWindowTextW(ui.textArea, text, length + 1)] = L'\0';
        GlobalUnlock(block);
        if (OpenClipboard(window)) {
            EmptyClipboard();
            if (SetClipboardData(CF_UNICODETEXT, block) != nullptr) block = nullptr;  // the clipboard's now
            CloseClipboard();
        }
    }
    if (block != nullptr) GlobalFree(block);
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && wParam == 'C' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
        copyConsoleText(window);
        return 0;
    }
    if (message == WM_CLOSE) {
        // The window stays: the run decides, at its next progress check.
        ui.closeRequested = true;
        return 0;
    }
    if (message == WM_DPICHANGED) {
        followDpiChange(window, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = ui.instance;
    wc.hIcon = static_cast<HICON>(LoadImageW(ui.instance, MAKEINTRESOURCEW(ProgramIcon), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(LoadImageW(ui.instance, MAKEINTRESOURCEW(ProgramIcon), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = WindowClass;
    ui.classRegistered = RegisterClassExW(&wc) != 0;
}

// True when the font selected into dc holds code page 932 text.
bool showsJapanese(HDC dc) {
    FONTSIGNATURE signature{};
    const int charset = GetTextCharsetInfo(dc, &signature, 0);
    return charset == SHIFTJIS_CHARSET || (signature.fsCsb[0] & FS_JISJAPAN) != 0;
}

HFONT makeFont(int height, BYTE charset, BYTE pitch, const std::wstring& face) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, face.c_str());
}

// The face the system really gives for font, and whether it holds code page 932 text.
std::wstring faceOf(HDC dc, HFONT font, bool& japanese) {
    HGDIOBJ previous = SelectObject(dc, font);
    japanese = showsJapanese(dc);
    wchar_t face[LF_FACESIZE] = {};
    const bool named = GetTextFaceW(dc, LF_FACESIZE, face) > 0;
    SelectObject(dc, previous);
    return named ? std::wstring(face) : std::wstring();
}

HFONT makeConsoleFont(const std::wstring& face, int points, int dpi) {
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(points, dpi, 72);
    HFONT font = makeFont(height, DEFAULT_CHARSET, DEFAULT_PITCH | FF_DONTCARE, face);
    // Outside a Japanese system "Terminal" is an OEM font without kana or kanji: take the
    // fixed-pitch font that the system offers for code page 932 under the same name instead.
    bool japanese = false;
    if (font != nullptr) faceOf(screen, font, japanese);
    if (font != nullptr && !japanese) {
        HFONT fallback = makeFont(height, SHIFTJIS_CHARSET, FIXED_PITCH | FF_MODERN, face);
        if (fallback != nullptr) {
            DeleteObject(font);
            font = fallback;
        }
    }
    ReleaseDC(nullptr, screen);
    return font;
}

// The input box's face: "MS Shell Dlg" where it holds code page 932 (a Japanese system), else
// the face the system offers for a Japanese dialog font, so that the prompt never shows boxes.
std::wstring inputBoxFace(int points) {
    std::wstring face = L"MS Shell Dlg";
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    bool japanese = false;
    if (HFONT shell = makeFont(height, DEFAULT_CHARSET, DEFAULT_PITCH | FF_DONTCARE, face)) {
        faceOf(screen, shell, japanese);
        DeleteObject(shell);
    }
    if (!japanese) {
        if (HFONT fallback = makeFont(height, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS, L"MS UI Gothic")) {
            bool found = false;
            const std::wstring name = faceOf(screen, fallback, found);
            if (found && !name.empty()) face = name;
            DeleteObject(fallback);
        }
    }
    ReleaseDC(nullptr, screen);
    return face;
}

// ---- Boxes beside the main window ---------------------------------------------------------

// Moves a box that is opening off the main window's client area, so the console stays in view.
void placeBesideMainWindow(HWND box) {
    if (ui.mainWindow == nullptr || !IsWindowVisible(ui.mainWindow)) return;
    RECT frame{}, boxRect{};
    GetWindowRect(ui.mainWindow, &frame);
    GetWindowRect(box, &boxRect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(ui.mainWindow, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const windowrules::Point at = windowrules::placeBox({frame.left, frame.top, frame.right, frame.bottom},
                                                        {work.left, work.top, work.right, work.bottom},
                                                        boxRect.right - boxRect.left, boxRect.bottom - boxRect.top);
    SetWindowPos(box, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// MessageBoxW centres its box itself: it is moved when it is first activated, before it is drawn.
LRESULT CALLBACK placeBoxHook(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = ui.boxHook;
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(box, className, 16);
        if (box != ui.mainWindow && lstrcmpW(className, L"#32770") == 0) {
            UnhookWindowsHookEx(hook);
            ui.boxHook = nullptr;
            placeBesideMainWindow(box);
            return 0;
        }
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

HWND dialogOwner() { return ui.mainWindow != nullptr && IsWindow(ui.mainWindow) ? ui.mainWindow : nullptr; }

// Every dialog opens beside the main window: a minimized one sits at (-32000, -32000), where the
// question would wait unseen, so the window comes back first (the run's close question and the
// closing box come while it may be minimized).
void restoreMainWindow() {
    if (dialogOwner() != nullptr && IsIconic(ui.mainWindow)) ShowWindow(ui.mainWindow, SW_RESTORE);
}

// ---- The input box: an in-memory dialog template ---------------------------------------

class TemplateWriter {
public:
    void word(WORD w) { words_.push_back(w); }
    void dword(DWORD d) {
        word(LOWORD(d));
        word(HIWORD(d));
    }
    void text(const std::wstring& s) {
        for (wchar_t c : s) word(static_cast<WORD>(c));
        word(0);
    }
    void align() {
        if (words_.size() % 2 != 0) word(0);
    }
    void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const std::wstring& title) {
        align();
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        word(static_cast<WORD>(x));
        word(static_cast<WORD>(y));
        word(static_cast<WORD>(cx));
        word(static_cast<WORD>(cy));
        word(id);
        word(0xFFFF);
        word(classAtom);
        text(title);
        word(0);  // no creation data
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    std::vector<WORD> words_;
};

constexpr WORD ButtonAtom = 0x0080, EditAtom = 0x0081, StaticAtom = 0x0082;
constexpr WORD PromptId = 100, AnswerId = 101;
constexpr WORD InputBoxPoints = 9;

struct InputBoxState {
    std::wstring defaultText;
    std::wstring answer;
};

INT_PTR CALLBACK inputBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            const auto* state = reinterpret_cast<InputBoxState*>(lParam);
            SetDlgItemTextW(dialog, AnswerId, state->defaultText.c_str());
            SetForegroundWindow(dialog);
            return TRUE;  // focus goes to the edit field, the first tab stop
        }
        case WM_COMMAND: {
            auto* state = reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
            if (LOWORD(wParam) == IDOK) {
                const HWND edit = GetDlgItem(dialog, AnswerId);
                std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
                typed.resize(static_cast<std::size_t>(GetWindowTextW(edit, typed.data(), static_cast<int>(typed.size()))));
                state->answer = typed;
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {  // Escape: the same answer as an empty field
                state->answer.clear();
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

// ---- Life of the process -----------------------------------------------------------------

void startPlatform() {
    ui.instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    registerWindowClass();
}

void endPlatform() {
    if (ui.mainWindow != nullptr) closeMainWindow();
    if (ui.consoleFont != nullptr) DeleteObject(ui.consoleFont);
    ui.consoleFont = nullptr;
    if (ui.classRegistered) UnregisterClassW(WindowClass, ui.instance);
    ui.classRegistered = false;
}

// ---- The main window and its text area ---------------------------------------------------

bool createConsoleFont(std::string_view faceName, std::int32_t points) {
    // Made for the system's DPI now; made again for the window's own DPI once it exists.
    ui.consoleFace = fromCp932(faceName);
    ui.consolePoints = points;
    ui.consoleFontDpi = systemDpi();
    HFONT font = makeConsoleFont(ui.consoleFace, ui.consolePoints, ui.consoleFontDpi);
    if (ui.consoleFont != nullptr) DeleteObject(ui.consoleFont);
    ui.consoleFont = font;
    return font != nullptr;
}

bool openMainWindow(std::string_view title, std::int32_t left, std::int32_t top, std::int32_t clientWidth,
                    std::int32_t clientHeight) {
    if (!ui.classRegistered) return false;
    // The numbers are pixels at 96 DPI: scale them for the monitor at the window's corner.
    ui.windowDpi = monitorDpi(MonitorFromPoint(POINT{left, top}, MONITOR_DEFAULTTOPRIMARY));
    RECT frame = frameAround(scaled(clientWidth, ui.windowDpi), scaled(clientHeight, ui.windowDpi), ui.windowDpi);
    ui.mainWindow = CreateWindowExW(0, WindowClass, fromCp932(title).c_str(), MainStyle, scaled(left, ui.windowDpi),
                                 scaled(top, ui.windowDpi), frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                 nullptr, ui.instance, nullptr);
    if (ui.mainWindow == nullptr) return false;
    // The window's own DPI rules if the system placed it on another monitor than the guess.
    if (const int dpi = dpiOfWindow(ui.mainWindow); dpi != ui.windowDpi) {
        ui.windowDpi = dpi;
        frame = frameAround(scaled(clientWidth, ui.windowDpi), scaled(clientHeight, ui.windowDpi), ui.windowDpi);
    }
    const int width = scaled(clientWidth, ui.windowDpi), height = scaled(clientHeight, ui.windowDpi);
    // A frame that differs from the computed one (a theme, a menu-bar wrap) would change the client size.
    RECT client{};
    GetClientRect(ui.mainWindow, &client);
    if (client.right != width || client.bottom != height) {
        SetWindowPos(ui.mainWindow, nullptr, 0, 0, frame.right - frame.left + width - client.right,
                     frame.bottom - frame.top + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    }
    keepOnItsScreen(ui.mainWindow);
    ShowWindow(ui.mainWindow, SW_SHOWNORMAL);
    UpdateWindow(ui.mainWindow);
    return true;
}

void createTextArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    if (ui.mainWindow == nullptr) return;
    ui.areaText.clear();
    ui.textHeld = false;
    ui.paintClock = {};
    ui.textAreaBase = RECT{left, top, left + width, top + height};
    ui.textArea = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                               scaled(left, ui.windowDpi), scaled(top, ui.windowDpi), scaled(width, ui.windowDpi),
                               scaled(height, ui.windowDpi), ui.mainWindow, nullptr, ui.instance, nullptr);
}

void applyConsoleFont() {
    if (ui.textArea == nullptr || ui.consoleFont == nullptr) return;
    if (ui.consoleFontDpi != ui.windowDpi) {
        if (HFONT font = makeConsoleFont(ui.consoleFace, ui.consolePoints, ui.windowDpi)) {
            DeleteObject(ui.consoleFont);
            ui.consoleFont = font;
            ui.consoleFontDpi = ui.windowDpi;
        }
    }
    SendMessageW(ui.textArea, WM_SETFONT, reinterpret_cast<WPARAM>(ui.consoleFont), TRUE);
}

void setTextAreaText(std::string_view text) {
    if (ui.textArea == nullptr) return;
    ui.areaText = displayText(text);
    showText(ui.areaText);
}

void setStatusLine(std::string_view text) {
    if (ui.textArea == nullptr) return;
    std::wstring shown = ui.areaText + displayText(text);
    if (windowrules::holdStatusLine(ui.paintClock, GetTickCount())) {
        ui.heldText = std::move(shown);
        ui.textHeld = true;
        return;
    }
    showText(shown);
}

void setMainWindowTitle(std::string_view title) {
    if (ui.mainWindow != nullptr) SetWindowTextW(ui.mainWindow, fromCp932(title).c_str());
}

void closeMainWindow() {
    showHeldText();
    ui.textHeld = false;
    if (ui.mainWindow != nullptr) DestroyWindow(ui.mainWindow);
    ui.mainWindow = nullptr;
    ui.textArea = nullptr;
}

// ---- Modal dialogs ----------------------------------------------------------------------

std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText) {
    showHeldText();
    restoreMainWindow();
    TemplateWriter dialog;
    dialog.dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION);  // no system menu: no close box
    dialog.dword(0);
    dialog.word(3);  // items
    dialog.word(0);
    dialog.word(0);
    dialog.word(240);
    dialog.word(58);
    dialog.word(0);  // no menu
    dialog.word(0);  // the standard dialog class
    dialog.text(fromCp932(title));
    dialog.word(InputBoxPoints);
    dialog.text(inputBoxFace(InputBoxPoints));
    dialog.item(SS_LEFT | SS_NOPREFIX, 7, 7, 226, 10, PromptId, StaticAtom, fromCp932(prompt));
    dialog.item(ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 19, 226, 13, AnswerId, EditAtom, L"");
    dialog.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 183, 38, 50, 14, IDOK, ButtonAtom, L"OK");

    InputBoxState state;
    state.defaultText = fromCp932(defaultText);
    const INT_PTR result = DialogBoxIndirectParamW(ui.instance, dialog.get(), dialogOwner(), inputBoxProc,
                                                   reinterpret_cast<LPARAM>(&state));
    return result == IDOK ? toCp932(state.answer) : std::string();
}

BoxAnswer messageBox(std::string_view title, std::string_view text, BoxIcon icon, BoxButtons buttons,
                     BoxAnswer defaultAnswer) {
    // A dialog waits for the user: the window behind it shows its newest text.
    showHeldText();
    restoreMainWindow();
    UINT type = icon == BoxIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    if (buttons == BoxButtons::OkCancel) {
        type |= MB_OKCANCEL | (defaultAnswer == BoxAnswer::Cancel ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
    } else {
        type |= MB_OK;
    }
    ui.boxHook = SetWindowsHookExW(WH_CBT, placeBoxHook, nullptr, GetCurrentThreadId());
    const int pressed =
        MessageBoxW(dialogOwner(), displayText(text).c_str(), fromCp932(title).c_str(), type | MB_SETFOREGROUND);
    if (ui.boxHook != nullptr) UnhookWindowsHookEx(ui.boxHook);
    ui.boxHook = nullptr;
    return pressed == IDOK ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

FilePath saveFileDialog(std::string_view title, const FilePath& folder, std::string_view fileName,
                        std::string_view typeDescription, std::string_view typePattern) {
    showHeldText();
    restoreMainWindow();
    // The filter is "description NUL pattern NUL NUL".
    std::wstring filter = fromCp932(typeDescription);
    filter += L'\0';
    filter += fromCp932(typePattern);
    filter += L'\0';
    filter += L'\0';
    const std::wstring initialFolder = fromUtf8(folder.native);
    const std::wstring dialogTitle = fromCp932(title);
    // Room for any name the user types: one of MAX_PATH or more is then refused like any other
    // that cannot be opened (the Alert and a new choice), where a MAX_PATH buffer would end the
    // dialog as if it had been cancelled.
    constexpr DWORD LongestTyped = 32768;
    std::wstring file = fromCp932(fileName);
    file.resize(LongestTyped, L'\0');

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialogOwner();
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = LongestTyped;
    ofn.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    ofn.lpstrTitle = dialogTitle.c_str();
    // The folder must exist; no overwrite question and no added extension; the current directory stays.
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    const bool chosen = GetSaveFileNameW(&ofn) != 0;
    // The run waits for the next second without reading messages: the window is drawn again now,
    // where the dialog was, instead of showing the dialog's picture until then.
    if (ui.mainWindow != nullptr)
        RedrawWindow(ui.mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!chosen) return {};
    file.resize(file.find(L'\0'));
    return {toUtf8(file), toCp932(file)};
}

// ---- The close check ---------------------------------------------------------------------

WindowEvent pollWindowEvent() {
    // A close-box click reaches the window procedure only inside DispatchMessage (as SC_CLOSE,
    // then WM_CLOSE), so the note is read after dispatching the one message taken.
    ui.closeRequested = false;
    MSG message;
    const bool taken = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0;
    if (taken) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    const bool close = ui.closeRequested;
    ui.closeRequested = false;
    if (close) return WindowEvent::CloseRequest;
    return taken ? WindowEvent::Other : WindowEvent::None;
}

}  // namespace platform
