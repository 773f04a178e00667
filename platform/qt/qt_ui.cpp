// The desktop front end on Qt 6 Widgets: the main window, its text label, the font and the modal dialogs.
#include <xcb/xcb.h>

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QString>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/common/window_rules.h"
#include "platform/cp932/convert.h"
#include "platform/linux/front_ends.h"
#include "platform/qt/display_probe.h"

// Outside any namespace, as Qt's macro needs; it also keeps the linker from dropping the icon.
static void initIconResource() { Q_INIT_RESOURCE(icon); }

namespace qtui {
namespace {

// A top-level window that keeps a close request for the next poll instead of closing.
class MainWindow : public QWidget {
public:
    MainWindow() : QWidget(nullptr, windowFlagsWanted()) {}

    bool closeRequested = false;
    bool mayClose = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (mayClose) {
            event->accept();
            return;
        }
        closeRequested = true;
        event->ignore();
    }

private:
    static Qt::WindowFlags windowFlagsWanted() {
        return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    }
};

// The console's text area: read-only, but its text can be selected with the mouse and copied, by
// Ctrl+C or from its context menu (in Qt's own words, so in the user's language where Qt has them).
class ConsoleLabel : public QLabel {
public:
    explicit ConsoleLabel(QWidget* parent) : QLabel(parent) {
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::ClickFocus);  // a click gives it the focus that Ctrl+C needs
    }

    // The whole text, new at every progress line. Qt would drop the selection with the old text,
    // long before a user could copy it during a run: it stays on the same characters of the new
    // text (up to the new end if it reached the old one), and a drag goes on from where it began.
    void showText(const QString& text) {
        if (dragging) {
            dragBegunAgain = true;
        } else if (!kept && hasSelectedText()) {
            const int start = selectionStart();
            const int length = static_cast<int>(selectedText().size());
            kept = Kept{start, start + length == static_cast<int>(this->text().size()) ? ToTheEnd : length};
        }
        setText(text);
    }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            takeBackSelection();
            break;
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            takeBackSelection();
            if (dragBegunAgain) beginDragAgain(static_cast<QMouseEvent*>(event));
            break;
        default:
            break;
        }
        return QLabel::event(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // A press starts a new selection. Qt would let a press on the old one drag its text out,
        // in a loop of its own that would hold the run at its check until the drop.
        const bool extends = event->modifiers().testFlag(Qt::ShiftModifier);
        if (event->button() == Qt::LeftButton && !extends) setSelection(0, 0);
        QLabel::mousePressEvent(event);
        if (event->button() != Qt::LeftButton) return;
        dragging = true;
        dragBegunAgain = false;
        pressedAt = event->position();
        pressModifiers = event->modifiers();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton) dragging = false;
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) copySelection();
        else QLabel::keyPressEvent(event);
    }

    // A popup, not a loop of its own: at a progress check the run goes on while it is open.
    void contextMenuEvent(QContextMenuEvent* event) override {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                        &ConsoleLabel::copySelection);
        copy->setShortcut(QKeySequence::Copy);
        copy->setEnabled(hasSelectedText());
        QAction* all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this,
                                       &ConsoleLabel::selectAll);
        all->setShortcut(QKeySequence::SelectAll);
        menu->popup(event->globalPos());
    }

private:
    static constexpr int ToTheEnd = -1;
    struct Kept {
        int start;
        int length;  // or ToTheEnd
    };

    // Qt lays a new text out when it is first drawn or used: the kept selection goes on it then,
    // not at every progress line.
    void takeBackSelection() {
        if (!kept) return;
        const Kept selection = *kept;
        kept.reset();
        const int size = static_cast<int>(text().size());
        if (selection.start >= size) return;
        const int left = size - selection.start;
        setSelection(selection.start, selection.length == ToTheEnd ? left : std::min(selection.length, left));
    }

    // The text changed under a drag: the press is made again where it was, on the new text, and the
    // drag goes on from there to where the pointer is now.
    void beginDragAgain(const QMouseEvent* now) {
        dragBegunAgain = false;
        setSelection(0, 0);  // lays the new text out with nothing selected yet
        QMouseEvent press(QEvent::MouseButtonPress, pressedAt, mapToGlobal(pressedAt), Qt::LeftButton, Qt::LeftButton,
                          pressModifiers);
        QLabel::mousePressEvent(&press);
        if (now->type() != QEvent::MouseButtonRelease) return;
        QMouseEvent move(QEvent::MouseMove, now->position(), now->globalPosition(), Qt::NoButton, Qt::LeftButton,
                         now->modifiers());
        QLabel::mouseMoveEvent(&move);
    }

    void selectAll() {
        kept.reset();
        setSelection(0, static_cast<int>(text().size()));
    }

    // The selection as plain lines: Qt marks each line's end in a selection with a paragraph separator.
    void copySelection() {
        takeBackSelection();
        if (!hasSelectedText()) return;
        QString lines = selectedText();
        lines.replace(QChar::ParagraphSeparator, QChar('\n'));
        QGuiApplication::clipboard()->setText(lines);
    }

    std::optional<Kept> kept;  // a selection in the old text, until the new one is laid out
    bool dragging = false;
    bool dragBegunAgain = false;  // the text changed during the drag
    QPointF pressedAt;
    Qt::KeyboardModifiers pressModifiers;
};

void placeBesideMainWindow(QWidget& box);

// A message box that copies itself on Ctrl+C, title, text and buttons, as desktop message boxes do.
class CopyableMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // Qt has sized the box by now and maps it right after: placed here, it never shows elsewhere.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        placeBesideMainWindow(*this);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Copy)) {
            QMessageBox::keyPressEvent(event);
            return;
        }
        const QString rule = "---------------------------\n";
        QString buttonTexts;
        for (QAbstractButton* button : buttons()) buttonTexts += button->text().remove('&') + "   ";
        QGuiApplication::clipboard()->setText(rule + windowTitle() + "\n" + rule + text() + "\n" + rule +
                                              buttonTexts + "\n" + rule);
    }
};

// The save dialog of Qt's own widgets accepts a name in a missing folder: keep it open instead.
class SaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !folderExists(files.first())) {
            warnMissingFolder(this, files.first());
            return;
        }
        QFileDialog::accept();
    }

    static bool folderExists(const QString& path) { return QFileInfo(path).absoluteDir().exists(); }

    static void warnMissingFolder(QWidget* parent, const QString& path) {
        QMessageBox::warning(parent, parent->windowTitle(),
                             QCoreApplication::translate("QFileDialog",
                                                         "%1\nDirectory not found.\nPlease verify the "
                                                         "correct directory name was given.")
                                 .arg(QFileInfo(path).absolutePath()));
    }
};

// Everything the front end holds, in one place.
struct QtState {
    // Qt keeps a reference to argc and the strings of argv for the application's whole life.
    int argc = 1;
    char programName[8] = "zerbant";
    char platformOption[10] = "-platform";
    std::string platformName;
    char* argv[4] = {programName, nullptr, nullptr, nullptr};
    // The platform chosen by the display check, until Qt is started on it.
    std::optional<std::string> platform;

    QApplication* app = nullptr;
    QTranslator* translator = nullptr;  // Qt's own texts (the save dialog's) in the user's language
    MainWindow* window = nullptr;
    ConsoleLabel* textArea = nullptr;
    QFont* consoleFont = nullptr;
    bool fontIsFallback = false;  // no Japanese font: the console font must be sized to fit
    bool fontWarned = false;      // ... and standard error has said so, once for the process

    QString areaText;  // the text area's own text, beneath which the status line shows
    windowrules::PaintClock paintClock;
    bool paintPending = false;  // the label holds a status line that the screen does not show yet

    // The connection that found the X server stays open until Qt has its own: an X server whose
    // last client leaves resets itself and refuses connections for a moment, and Qt would abort.
    xcb_connection_t* probe = nullptr;
};
QtState state;

std::uint32_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Draws the text area now: events are handled only at progress checks, not when the loop comes back.
void paintTextArea() {
    state.textArea->setUpdatesEnabled(true);
    state.textArea->repaint();
    state.paintClock = {nowMs(), true};
    state.paintPending = false;
}

// The text area on the screen as it is now, where a status line is still waiting.
void paintPendingText() {
    if (state.paintPending && state.textArea != nullptr) paintTextArea();
}

// A dialog asks for an answer: a minimised window comes back first, so that the dialog opens beside
// it where it is seen, and the window shows its newest text behind it.
void prepareForDialog() {
    if (state.window != nullptr && state.window->isMinimized())
        state.window->setWindowState(state.window->windowState() & ~Qt::WindowMinimized);
    paintPendingText();
}

// Qt learns that the window was minimised from events. A box may come right after a run, which
// handled none since its last check: those pending are handled first, and a close request among
// them is left as it was, as the box's own loop would leave it.
void takePendingEvents() {
    if (state.window == nullptr) return;
    const bool closeRequested = state.window->closeRequested;
    QCoreApplication::processEvents();
    state.window->closeRequested = closeRequested;
}

QString fromCp932(std::string_view text) { return QString::fromUtf8(cp932::toUtf8(text)); }

std::string toCp932(const QString& text) { return cp932::fromUtf8(text.toUtf8().toStdString()); }

// Each CR of the program's texts starts a new line; Qt's plain text breaks at LF.
QString displayText(std::string_view text) {
    QString shown = fromCp932(text);
    shown.replace(QChar('\r'), QChar('\n'));
    return shown;
}

void closeProbe() {
    if (state.probe != nullptr) xcb_disconnect(state.probe);
    state.probe = nullptr;
}

// How long a display may take to answer before the start goes on without it.
constexpr int DisplayAnswerMs = 2000;

bool xServerReachable() {
    closeProbe();
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // The X library would wait for ever on a server that never answers.
    if (!displayprobe::xAnswers(display, DisplayAnswerMs)) return false;
    // A server that is resetting after its last client left refuses for a moment: ask a few times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.probe = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(state.probe) == 0) return true;
        closeProbe();
    }
    return false;
}

// Where WAYLAND_DISPLAY leads, as Qt's Wayland plugin reads it; "" when it is not set.
std::string waylandSocketPath() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return {};
    if (*name == '/') return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    return std::string(runtime) + "/" + name;
}

bool waylandReachable() {
    const std::string socketPath = waylandSocketPath();
    if (socketPath.empty()) return false;
    // Without Qt's Wayland plugin the application would abort at start-up.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (!QFileInfo::exists(plugins + "/platforms/libqwayland-generic.so")) return false;
    return displayprobe::askWayland(socketPath, DisplayAnswerMs) == displayprobe::WaylandAnswer::Keyboard;
}

// The Qt platform the window opens on ("xcb", "wayland", or one the user named in QT_QPA_PLATFORM),
// or "" when no display answers. A display is asked at most once.
std::string choosePlatform() {
    std::optional<bool> x, wayland;
    const auto xAnswers = [&] { return x ? *x : *(x = xServerReachable()); };
    const auto waylandAnswers = [&] { return wayland ? *wayland : *(wayland = waylandReachable()); };
    // The user's choice stands where it can work: its first entry whose display answers. A platform
    // that needs neither display is taken as named, but only beside a display, as before.
    const char* asked = std::getenv("QT_QPA_PLATFORM");
    std::string_view entries = asked != nullptr ? asked : "";
    while (!entries.empty()) {
        const std::size_t end = std::min(entries.find(';'), entries.size());
        const std::string entry(entries.substr(0, end));
        entries.remove_prefix(std::min(end + 1, entries.size()));
        const std::string_view base = std::string_view(entry).substr(0, entry.find(':'));
        if (base.empty()) continue;
        if (base == "xcb") {
            if (xAnswers()) return entry;
        } else if (base.substr(0, 7) == "wayland") {
            if (waylandAnswers()) return entry;
        } else if (xAnswers() || waylandAnswers()) {
            return entry;
        }
    }
    // The window's place on the screen can only be set through X; prefer it where both exist.
    if (xAnswers()) return "xcb";
    if (waylandAnswers()) return "wayland";
    return {};
}

void startPlatform() {
    if (!state.platform || state.platform->empty()) state.platform = choosePlatform();
    // Named on the command line Qt reads, so that it binds this process alone and outranks
    // QT_QPA_PLATFORM without changing it.
    state.platformName = *state.platform;
    const bool named = !state.platformName.empty();
    state.argc = named ? 3 : 1;
    state.argv[1] = named ? state.platformOption : nullptr;
    state.argv[2] = named ? state.platformName.data() : nullptr;
    state.app = new QApplication(state.argc, state.argv);
    closeProbe();
    state.platform.reset();
    // Qt's own dialogs speak the user's language where Qt has a translation for it.
    state.translator = new QTranslator;
    if (state.translator->load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(state.translator);
    // The program ends through its closing box, never because its window closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // Named like the installed menu entry and icon (org.zerbant.duostep), so the desktop pairs them.
    const QString id = "org.zerbant." + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QGuiApplication::setDesktopFileName(id);
    initIconResource();
    QIcon builtIn;
    for (int size : {16, 24, 32, 48, 256}) builtIn.addFile(QString(":/icons/program-%1.png").arg(size));
    QApplication::setWindowIcon(QIcon::fromTheme(id, builtIn));
}

void endPlatform() {
    delete state.window;
    delete state.consoleFont;
    if (state.translator != nullptr) QCoreApplication::removeTranslator(state.translator);
    delete state.translator;
    // Qt 6.4's Wayland client can deadlock in its display's destructor, joining its event thread
    // while that waits on a read the closing thread prepared (seen on a loaded machine): the
    // application object goes with the process there, which ends right after this.
    if (QGuiApplication::platformName() != QLatin1String("wayland")) delete state.app;
    state.app = nullptr;
    state.translator = nullptr;
    state.window = nullptr;
    state.textArea = nullptr;
    state.consoleFont = nullptr;
    state.paintPending = false;
}

// Every console line is at most this many half-width characters (the summary of the largest n).
constexpr int ConsoleColumns = 50;
// Nine retained lines and the status line beneath them.
constexpr int ConsoleRows = 10;

bool createConsoleFont(std::string_view faceName, std::int32_t points) {
    const QString face = fromCp932(faceName);
    QFont font;
    state.fontIsFallback = false;
    if (QFontDatabase::hasFamily(face)) {
        font = QFont(face);
    } else if (QFontDatabase::hasFamily("IPAGothic")) {
        // Fixed pitch and every character of code page 932.
        font = QFont("IPAGothic");
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        state.fontIsFallback = true;
        if (!state.fontWarned) {
            std::fprintf(stderr, "%s: no Japanese font found (IPAGothic); the console's Japanese text may not show. "
                                 "Install the package fonts-ipafont-gothic.\n",
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit().constData());
            state.fontWarned = true;
        }
    }
    font.setPointSize(points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    delete state.consoleFont;
    state.consoleFont = new QFont(font);
    return true;
}

// A fallback font is often wider and taller than the Japanese one: made smaller until the
// console's lines fit the text area without wrapping or falling out of it.
void fitFallbackFont(QFont& font, int width, int height) {
    const QString widest(ConsoleColumns, QChar('0'));
    for (int points = font.pointSize(); points > 4; --points) {
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(widest) <= width && ConsoleRows * metrics.lineSpacing() <= height) return;
    }
}

// Where a box goes: off the main window's client area, so the console stays in view behind it.
void placeBesideMainWindow(QWidget& box) {
    MainWindow* window = state.window;
    if (window == nullptr || !window->isVisible()) return;
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // The box is not framed yet: it gets the frame the window manager gave the main window.
    const int width = box.width() + frame.width() - client.width();
    const int height = box.height() + frame.height() - client.height();
    const QRect screen = window->screen()->availableGeometry();
    const windowrules::Point at =
        windowrules::placeBox({frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1},
                              {screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1}, width, height);
    // The box's own area goes where its frame leaves room for it: a window manager keeps a dialog's
    // area where it is asked to be and puts the frame around it.
    const QPoint inside(at.x + client.left() - frame.left(), at.y + client.top() - frame.top());
    if (QWindow* handle = box.windowHandle()) handle->setPosition(inside);
    else box.move(at.x, at.y);
}

bool openMainWindow(std::string_view title, std::int32_t left, std::int32_t top, std::int32_t clientWidth,
                    std::int32_t clientHeight) {
    MainWindow* window = state.window = new MainWindow;
    window->setWindowTitle(fromCp932(title));
    window->setAutoFillBackground(true);
    window->setBackgroundRole(QPalette::Window);
    window->resize(clientWidth, clientHeight);
    // move() places a top-level window by its frame, as the outer corner is meant.
    window->move(left, top);
    window->show();
    return true;
}

void createTextArea(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    if (state.window == nullptr) return;
    state.areaText.clear();
    state.paintPending = false;
    state.paintClock = {};
    ConsoleLabel* textArea = state.textArea = new ConsoleLabel(state.window);
    textArea->setTextFormat(Qt::PlainText);
    textArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textArea->setWordWrap(true);
    textArea->setMargin(0);
    textArea->setIndent(0);
    textArea->setGeometry(left, top, width, height);
    textArea->setFixedSize(width, height);
    textArea->show();
}

void applyConsoleFont() {
    if (state.textArea == nullptr || state.consoleFont == nullptr) return;
    if (state.fontIsFallback) fitFallbackFont(*state.consoleFont, state.textArea->width(), state.textArea->height());
    state.textArea->setFont(*state.consoleFont);
}

void setTextAreaText(std::string_view text) {
    if (state.textArea == nullptr) return;
    state.areaText = displayText(text);
    state.textArea->setUpdatesEnabled(true);
    state.textArea->showText(state.areaText);
    paintTextArea();
}

void setStatusLine(std::string_view text) {
    if (state.textArea == nullptr) return;
    const QString shown = state.areaText + displayText(text);
    if (windowrules::holdStatusLine(state.paintClock, nowMs())) {
        // Held back until the next text, dialog or the end; events meanwhile leave the area alone.
        state.textArea->setUpdatesEnabled(false);
        state.textArea->showText(shown);
        state.paintPending = true;
        return;
    }
    state.textArea->setUpdatesEnabled(true);
    state.textArea->showText(shown);
    paintTextArea();
}

void setMainWindowTitle(std::string_view title) {
    if (state.window != nullptr) state.window->setWindowTitle(fromCp932(title));
}

void closeMainWindow() {
    if (state.window == nullptr) return;
    paintPendingText();
    state.window->mayClose = true;
    state.window->close();
}

std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText) {
    prepareForDialog();
    // No Cancel button and no close box: Escape is the only way out without an answer.
    QDialog box(state.window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box.setWindowTitle(fromCp932(title));
    box.setWindowModality(Qt::ApplicationModal);
    auto* label = new QLabel(fromCp932(prompt), &box);
    label->setTextFormat(Qt::PlainText);
    auto* field = new QLineEdit(fromCp932(defaultText), &box);
    auto* ok = new QPushButton("OK", &box);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addLayout(buttons);
    field->setFocus();
    if (box.exec() != QDialog::Accepted) return std::string();
    return toCp932(field->text());
}

platform::BoxAnswer messageBox(std::string_view title, std::string_view text, platform::BoxIcon icon,
                               platform::BoxButtons buttons, platform::BoxAnswer defaultAnswer) {
    takePendingEvents();
    prepareForDialog();
    CopyableMessageBox box(icon == platform::BoxIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                           fromCp932(title), displayText(text), QMessageBox::NoButton, state.window);
    box.setTextFormat(Qt::PlainText);
    // As every dialog here: the window under it takes no clicks or keys, and a close request is lost.
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = nullptr;
    if (buttons == platform::BoxButtons::OkCancel) {
        cancel = box.addButton(QMessageBox::Cancel);
        box.setEscapeButton(cancel);
        box.setDefaultButton(defaultAnswer == platform::BoxAnswer::Cancel ? cancel : ok);
    } else {
        box.setEscapeButton(ok);
        box.setDefaultButton(ok);
    }
    box.exec();
    return box.clickedButton() == ok ? platform::BoxAnswer::Ok : platform::BoxAnswer::Cancel;
}

platform::FilePath saveFileDialog(std::string_view title, const platform::FilePath& folder,
                                  std::string_view fileName, std::string_view typeDescription,
                                  std::string_view typePattern) {
    prepareForDialog();
    // Qt reads the patterns from the parentheses of a filter; add them if the description has none.
    QString filter = fromCp932(typeDescription);
    const QString pattern = fromCp932(typePattern);
    if (!pattern.isEmpty() && !filter.contains("(" + pattern + ")")) filter += " (" + pattern + ")";

    const QString name = fromCp932(fileName);
    const QString folderPath = QFile::decodeName(QByteArray::fromStdString(folder.native));
    const QString proposed = folderPath.isEmpty() ? name : QDir(folderPath).filePath(name);

    SaveDialog dialog(state.window, fromCp932(title), proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.selectNameFilter(filter);
    if (!folderPath.isEmpty()) dialog.setDirectory(folderPath);
    dialog.selectFile(name);

    QString chosen;
    while (true) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) break;
        // A desktop's own dialog does not pass through SaveDialog::accept: check here too.
        if (SaveDialog::folderExists(dialog.selectedFiles().first())) {
            chosen = dialog.selectedFiles().first();
            break;
        }
        SaveDialog::warnMissingFolder(state.window, dialog.selectedFiles().first());
    }
    // The run waits for the next second without handling events: the window is drawn again now,
    // where the dialog was, instead of showing the dialog's picture until then.
    if (state.window != nullptr) state.window->repaint();
    platform::FilePath path;
    if (chosen.isEmpty()) return path;
    path.native = QFile::encodeName(chosen).toStdString();
    path.shown = toCp932(chosen);
    return path;
}

platform::WindowEvent pollWindowEvent() {
    if (state.window == nullptr) return platform::WindowEvent::None;
    // Qt has no call that takes one event: handle what is pending; only a close request matters.
    QCoreApplication::processEvents();
    if (!state.window->closeRequested) return platform::WindowEvent::None;
    state.window->closeRequested = false;
    return platform::WindowEvent::CloseRequest;
}

}  // namespace

bool displayReachable() {
    state.platform = choosePlatform();
    return !state.platform->empty();
}

const frontends::FrontEnd frontEnd{
    .startPlatform = startPlatform, .endPlatform = endPlatform, .createConsoleFont = createConsoleFont,
    .openMainWindow = openMainWindow, .createTextArea = createTextArea, .applyConsoleFont = applyConsoleFont,
    .setTextAreaText = setTextAreaText, .setStatusLine = setStatusLine, .setMainWindowTitle = setMainWindowTitle, .closeMainWindow = closeMainWindow,
    .inputBox = inputBox, .messageBox = messageBox, .saveFileDialog = saveFileDialog,
    .pollWindowEvent = pollWindowEvent};

}  // namespace qtui
