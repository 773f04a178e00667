// The desktop front end on Qt 6 Widgets: the main window, its text label, the font and the modal dialogs.
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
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
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/cp932/convert.h"
#include "platform/linux/front_ends.h"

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

// A message box that copies itself on Ctrl+C, title, text and buttons, as desktop message boxes do.
class CopyableMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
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

int fakeArgc = 1;
char programName[] = "zerbant";
char* fakeArgv[] = {programName, nullptr};

QApplication* app = nullptr;
MainWindow* window = nullptr;
QLabel* textArea = nullptr;

// A run shows a progress line at every 1000 factors, thousands of them a second, and each paint
// of the window costs about a millisecond: a new progress line after the last one goes to the
// screen at most every StatusInterval, the newest when it does; every other text at once.
constexpr auto StatusInterval = std::chrono::milliseconds(30);
std::chrono::steady_clock::time_point lastPaint;
QString shownText;          // what the text area holds
bool paintPending = false;  // ... but the screen does not show yet

// The text area on the screen as it is now, where a progress line is still waiting.
void paintPendingText() {
    if (!paintPending || textArea == nullptr) return;
    textArea->setUpdatesEnabled(true);
    textArea->repaint();
    lastPaint = std::chrono::steady_clock::now();
    paintPending = false;
}

// Whether shown differs from the text shown before only in its last line, which has no line end.
bool onlyLastLineChanged(const QString& shown) {
    const qsizetype cut = shown.lastIndexOf(QChar('\n'));
    if (cut < 0 || cut + 1 == shown.size() || shownText.size() <= cut) return false;
    return QStringView(shownText).left(cut + 1) == QStringView(shown).left(cut + 1) &&
           shownText.indexOf(QChar('\n'), cut + 1) < 0;
}
QFont* consoleFont = nullptr;

QString fromCp932(std::string_view text) { return QString::fromUtf8(cp932::toUtf8(text)); }

std::string toCp932(const QString& text) { return cp932::fromUtf8(text.toUtf8().toStdString()); }

// Each CR of the program's texts starts a new line; Qt's plain text breaks at LF.
QString displayText(std::string_view text) {
    QString shown = fromCp932(text);
    shown.replace(QChar('\r'), QChar('\n'));
    return shown;
}

// The connection that found the X server stays open until Qt has its own: an X server whose last
// client leaves resets itself and refuses connections for a moment, and Qt would then abort.
xcb_connection_t* probe = nullptr;

void closeProbe() {
    if (probe != nullptr) xcb_disconnect(probe);
    probe = nullptr;
}

bool xServerReachable() {
    closeProbe();
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // A server that is resetting after its last client left refuses for a moment: ask a few times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        probe = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(probe) == 0) return true;
        closeProbe();
    }
    return false;
}

bool waylandReachable() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    std::string socketPath = name;
    if (socketPath.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') return false;
        socketPath = std::string(runtime) + "/" + socketPath;
    }
    struct stat info{};
    if (stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    // Without Qt's Wayland plugin the application would abort at start-up.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    return QFileInfo::exists(plugins + "/platforms/libqwayland-generic.so");
}

void startPlatform() {
    // The window's place on the screen can only be set through X; prefer it where both exist.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        if (probe != nullptr || xServerReachable()) setenv("QT_QPA_PLATFORM", "xcb", 0);
        else if (waylandReachable()) setenv("QT_QPA_PLATFORM", "wayland", 0);
    }
    app = new QApplication(fakeArgc, fakeArgv);
    closeProbe();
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
    delete window;
    window = nullptr;
    textArea = nullptr;
    delete consoleFont;
    consoleFont = nullptr;
    delete app;
    app = nullptr;
}

bool createConsoleFont(std::string_view faceName, std::int32_t points) {
    const QString face = fromCp932(faceName);
    QFont font;
    if (QFontDatabase::hasFamily(face)) {
        font = QFont(face);
    } else if (QFontDatabase::hasFamily("IPAGothic")) {
        // Fixed pitch and every character of code page 932.
        font = QFont("IPAGothic");
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setPointSize(points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    delete consoleFont;
    consoleFont = new QFont(font);
    return true;
}

bool openMainWindow(std::string_view title, std::int32_t left, std::int32_t top, std::int32_t clientWidth,
                    std::int32_t clientHeight) {
    window = new MainWindow;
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
    if (window == nullptr) return;
    shownText.clear();
    paintPending = false;
    textArea = new QLabel(window);
    textArea->setTextFormat(Qt::PlainText);
    textArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textArea->setWordWrap(true);
    textArea->setMargin(0);
    textArea->setIndent(0);
    textArea->setFocusPolicy(Qt::NoFocus);
    textArea->setTextInteractionFlags(Qt::NoTextInteraction);
    textArea->setGeometry(left, top, width, height);
    textArea->setFixedSize(width, height);
    textArea->show();
}

void applyConsoleFont() {
    if (textArea != nullptr && consoleFont != nullptr) textArea->setFont(*consoleFont);
}

void setTextAreaText(std::string_view text) {
    if (textArea == nullptr) return;
    const QString shown = displayText(text);
    const auto now = std::chrono::steady_clock::now();
    if (onlyLastLineChanged(shown) && now - lastPaint < StatusInterval) {
        // Held back until the next text, dialog or the end; events meanwhile leave the area alone.
        textArea->setUpdatesEnabled(false);
        textArea->setText(shown);
        shownText = shown;
        paintPending = true;
        return;
    }
    textArea->setUpdatesEnabled(true);
    textArea->setText(shown);
    shownText = shown;
    // Events are handled only at progress checks: draw now, not when the loop comes back.
    textArea->repaint();
    lastPaint = now;
    paintPending = false;
}

void setMainWindowTitle(std::string_view title) {
    if (window != nullptr) window->setWindowTitle(fromCp932(title));
}

void closeMainWindow() {
    if (window == nullptr) return;
    paintPendingText();
    window->mayClose = true;
    window->close();
}

std::string inputBox(std::string_view title, std::string_view prompt, std::string_view defaultText) {
    paintPendingText();
    // No Cancel button and no close box: Escape is the only way out without an answer.
    QDialog box(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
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
    // A dialog waits for the user: the window behind it shows its newest text.
    paintPendingText();
    CopyableMessageBox box(icon == platform::BoxIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    fromCp932(title), displayText(text), QMessageBox::NoButton, window);
    box.setTextFormat(Qt::PlainText);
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
    paintPendingText();
    // Qt reads the patterns from the parentheses of a filter; add them if the description has none.
    QString filter = fromCp932(typeDescription);
    const QString pattern = fromCp932(typePattern);
    if (!pattern.isEmpty() && !filter.contains("(" + pattern + ")")) filter += " (" + pattern + ")";

    const QString name = fromCp932(fileName);
    const QString folderPath = QFile::decodeName(QByteArray::fromStdString(folder.native));
    const QString proposed = folderPath.isEmpty() ? name : QDir(folderPath).filePath(name);

    SaveDialog dialog(window, fromCp932(title), proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.selectNameFilter(filter);
    if (!folderPath.isEmpty()) dialog.setDirectory(folderPath);
    dialog.selectFile(name);

    QString chosen;
    while (true) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        chosen = dialog.selectedFiles().first();
        // A desktop's own dialog does not pass through SaveDialog::accept: check here too.
        if (SaveDialog::folderExists(chosen)) break;
        SaveDialog::warnMissingFolder(window, chosen);
    }
    platform::FilePath path;
    path.native = QFile::encodeName(chosen).toStdString();
    path.shown = toCp932(chosen);
    return path;
}

platform::WindowEvent pollWindowEvent() {
    if (window == nullptr) return platform::WindowEvent::None;
    // Qt has no call that takes one event: handle what is pending; only a close request matters.
    QCoreApplication::processEvents();
    if (!window->closeRequested) return platform::WindowEvent::None;
    window->closeRequested = false;
    return platform::WindowEvent::CloseRequest;
}

}  // namespace

bool displayReachable() { return xServerReachable() || waylandReachable(); }

const frontends::FrontEnd frontEnd{
    .startPlatform = startPlatform, .endPlatform = endPlatform, .createConsoleFont = createConsoleFont,
    .openMainWindow = openMainWindow, .createTextArea = createTextArea, .applyConsoleFont = applyConsoleFont,
    .setTextAreaText = setTextAreaText, .setMainWindowTitle = setMainWindowTitle, .closeMainWindow = closeMainWindow,
    .inputBox = inputBox, .messageBox = messageBox, .saveFileDialog = saveFileDialog,
    .pollWindowEvent = pollWindowEvent};

}  // namespace qtui
