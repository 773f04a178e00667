// The main window, its text area, the console font and the modal dialogs on Win32 (UTF-16 throughout).
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <vector>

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

HINSTANCE instance = nullptr;
bool classRegistered = false;
HWND mainWindow = nullptr;
HWND textArea = nullptr;
HFONT consoleFont = nullptr;
// Set by the window procedure when the window is asked to close; read by the close check.
bool closeRequested = false;

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // The window stays: the run decides, at its next progress check.
        closeRequested = true;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ProgramIcon), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ProgramIcon), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = WindowClass;
    classRegistered = RegisterClassExW(&wc) != 0;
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

HWND dialogOwner() { return mainWindow != nullptr && IsWindow(mainWindow) ? mainWindow : nullptr; }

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
    instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    registerWindowClass();
}

void endPlatform() {
    if (mainWindow != nullptr) closeMainWindow();
    if (consoleFont != nullptr) DeleteObject(consoleFont);
    consoleFont = nullptr;
    if (classRegistered) UnregisterClassW(WindowClass, instance);
    classRegistered = false;
}

// ---- The main window and its text area ---------------------------------------------------

bool createConsoleFont(std::string_view faceName, std::int32_t points) {
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    const std::wstring face = fromCp932(faceName);
    HFONT font = makeFont(height, DEFAULT_CHARSET, DEFAULT_PITCH | FF_DONTCARE, face);
    // Outside a Japanese system "Terminal" is an OEM font without kana or kanji: take the
    // fixed-pitch font that the system offers for code page 932 under the same name instead.
    if (font != nullptr) {
        HGDIOBJ previous = SelectObject(screen, font);
        const bool japanese = showsJapanese(screen);
        SelectObject(screen, previous);
        if (!japanese) {
            HFONT fallback = makeFont(height, SHIFTJIS_CHARSET, FIXED_PITCH | FF_MODERN, face);
            if (fallback != nullptr) {
                DeleteObject(font);
                font = fallback;
            }
        }
    }
    ReleaseDC(nullptr, screen);
    if (consoleFont != nullptr) DeleteObject(consoleFont);
    consoleFont = font;
    return font != nullptr;
}

bool openMainWindow(std::string_view title, std::int32_t left, std::int32_t top, std::int32_t clientWidth,
                    std::int32_t clientHeight) {
    if (!classRegistered) return false;
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, MainStyle, FALSE, 0);
    mainWindow = CreateWindowExW(0, WindowClass, fromCp932(title).c_str(), MainStyle, left, top,
                                 frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (mainWindow == nullptr) return false;
    // A frame that differs from the computed one (a theme, a menu-bar wrap) would change the client size.
    RECT client{};
    GetClientRect(mainWindow, &client);
    if (client.right != clientWidth || client.bottom != clientHeight) {
        SetWindowPos(mainWindow, nullptr, 0, 0, frame.right - frame.left + clientWidth - client.right,
                     frame.bottom - frame.top + clientHeight - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    }
    ShowWindow(mainWindow, SW_SHOWNORMAL);
    UpdateWindow(mainWindow);
    return true;
}

void createTextArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    if (mainWindow == nullptr) return;
    textArea = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, left, top, width,
                               height, mainWindow, nullptr, instance, nullptr);
}

void applyConsoleFont() {
    if (textArea != nullptr && consoleFont != nullptr)
        SendMessageW(textArea, WM_SETFONT, reinterpret_cast<WPARAM>(consoleFont), TRUE);
}

void setTextAreaText(std::string_view text) {
    if (textArea == nullptr) return;
    SetWindowTextW(textArea, displayText(text).c_str());
    // Nothing pumps messages during a run: paint now.
    UpdateWindow(textArea);
}

void setMainWindowTitle(std::string_view title) {
    if (mainWindow != nullptr) SetWindowTextW(mainWindow, fromCp932(title).c_str());
}

void closeMainWindow() {
    if (mainWindow != nullptr) DestroyWindow(mainWindow);
    mainWindow = nullptr;
    textArea = nullptr;
}

// ---- Modal dialogs ----------------------------------------------------------------------

std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText) {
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
    dialog.word(9);
    dialog.text(L"MS Shell Dlg");
    dialog.item(SS_LEFT | SS_NOPREFIX, 7, 7, 226, 10, PromptId, StaticAtom, fromCp932(prompt));
    dialog.item(ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 19, 226, 13, AnswerId, EditAtom, L"");
    dialog.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 183, 38, 50, 14, IDOK, ButtonAtom, L"OK");

    InputBoxState state;
    state.defaultText = fromCp932(defaultText);
    const INT_PTR result = DialogBoxIndirectParamW(instance, dialog.get(), dialogOwner(), inputBoxProc,
                                                   reinterpret_cast<LPARAM>(&state));
    return result == IDOK ? toCp932(state.answer) : std::string();
}

BoxAnswer messageBox(std::string_view title, std::string_view text, BoxIcon icon, BoxButtons buttons,
                     BoxAnswer defaultAnswer) {
    UINT type = icon == BoxIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    if (buttons == BoxButtons::OkCancel) {
        type |= MB_OKCANCEL | (defaultAnswer == BoxAnswer::Cancel ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
    } else {
        type |= MB_OK;
    }
    const int pressed =
        MessageBoxW(dialogOwner(), displayText(text).c_str(), fromCp932(title).c_str(), type | MB_SETFOREGROUND);
    return pressed == IDOK ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

FilePath saveFileDialog(std::string_view title, const FilePath& folder, std::string_view fileName,
                        std::string_view typeDescription, std::string_view typePattern) {
    // The filter is "description NUL pattern NUL NUL".
    std::wstring filter = fromCp932(typeDescription);
    filter += L'\0';
    filter += fromCp932(typePattern);
    filter += L'\0';
    filter += L'\0';
    const std::wstring initialFolder = fromUtf8(folder.native);
    const std::wstring dialogTitle = fromCp932(title);
    std::wstring file = fromCp932(fileName);
    file.resize(MAX_PATH, L'\0');

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialogOwner();
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    ofn.lpstrTitle = dialogTitle.c_str();
    // The folder must exist; no overwrite question and no added extension; the current directory stays.
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) return {};
    file.resize(file.find(L'\0'));
    return {toUtf8(file), toCp932(file)};
}

// ---- The close check ---------------------------------------------------------------------

WindowEvent pollWindowEvent() {
    // A close-box click reaches the window procedure only inside DispatchMessage (as SC_CLOSE,
    // then WM_CLOSE), so the note is read after dispatching the one message taken.
    closeRequested = false;
    MSG message;
    const bool taken = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0;
    if (taken) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    const bool close = closeRequested;
    closeRequested = false;
    if (close) return WindowEvent::CloseRequest;
    return taken ? WindowEvent::Other : WindowEvent::None;
}

}  // namespace platform
