// The terminal itself: its modes, kept and given back on every way out, its signals and its encoding.
#include "platform/terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp932/convert.h"

namespace termui {

bool drawInPlace = false;
bool readKeys = false;
bool utf8 = true;

namespace {

std::string codeset;  // the terminal's encoding by its name for iconv, when it is not UTF-8

termios savedMode{};  // as found at start, put back on every way out
termios runMode{};    // between dialogs: no echo, Ctrl+C still raises SIGINT
termios keyMode{};    // in dialogs: every key arrives as bytes, Ctrl+C included
bool modeChanged = false;

volatile sig_atomic_t closeRequest = 0;  // Ctrl+C seen since the last dialog or poll
volatile sig_atomic_t inKeyMode = 0;     // which mode to put back after a stop
volatile sig_atomic_t resumed = 0;       // the shell drew over the screen while we were stopped
volatile sig_atomic_t resized = 0;       // the terminal changed its size
bool ended = false;                      // end of input seen
volatile sig_atomic_t anythingRead = 0;  // some input came before its end: at least one answer
bool inputIsTerminal = false;
volatile sig_atomic_t endSaid = 0;       // the line about the end of input is written

// SIGWINCH is held back except while waiting for input, so that a resize between looking at the
// note and starting the wait still ends the wait; at a check, takeResized lets it in.
sigset_t waitMask{};   // the mask while waiting for input without a timeout
sigset_t resizeOnly{};

// The lines about the end of input, made at start in storage that lives as long as the process, as
// a hang-up may come while it exits.
char endedLine[256];
char nothingReadLine[256];

// One line, once, whether the end of input or a hang-up is seen first (both come when a terminal
// is closed): where nothing was read, the failure; else, for a terminal, that its input ended.
// Only async-signal-safe calls, for the hang-up's handler.
void sayWhyInputEnded() {
    if (endSaid) return;
    endSaid = 1;
    const char* line = !anythingRead ? nothingReadLine : inputIsTerminal ? endedLine : nullptr;
    if (line == nullptr) return;
    const ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
    (void)ignored;
}

// Only async-signal-safe calls: used by the handlers as well as by the normal way out.
void restoreTerminalNow() {
    if (modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    if (drawInPlace) {
        const ssize_t ignored = ::write(STDOUT_FILENO, ShowCursor, sizeof ShowCursor - 1);
        (void)ignored;
    }
}

void onInterrupt(int) { closeRequest = 1; }

// Takes the signal again with its default action, now, from inside its own handler.
void raiseDefault(int sig) {
    signal(sig, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(sig);
}

void onFatal(int sig) {
    restoreTerminalNow();
    raiseDefault(sig);
}

void onHangUp(int sig) {
    restoreTerminalNow();
    sayWhyInputEnded();
    raiseDefault(sig);
}

void onResize(int) { resized = 1; }

void onStop(int) {
    restoreTerminalNow();
    raiseDefault(SIGTSTP);
    // Running again: take the terminal back in the mode it had.
    struct sigaction again {};
    again.sa_handler = onStop;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    if (modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, inKeyMode ? &keyMode : &runMode);
    if (drawInPlace && !inKeyMode) {
        const ssize_t ignored = ::write(STDOUT_FILENO, HideCursor, sizeof HideCursor - 1);
        (void)ignored;
    }
    resumed = 1;
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the file writes of a run unaffected; waiting for input uses poll, which
    // returns on the signal anyway.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

void restoreAtExit() { restoreTerminalNow(); }

}  // namespace

void openTerminal() {
    std::setlocale(LC_CTYPE, "");
    codeset = nl_langinfo(CODESET);
    // The C locale claims ASCII, where every Japanese text would be question marks; terminals in
    // such sessions are UTF-8 in practice.
    utf8 = codeset == "UTF-8" || codeset == "utf8" || codeset == "ANSI_X3.4-1968" || codeset.empty();

    const char* term = std::getenv("TERM");
    drawInPlace = isatty(STDOUT_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
    inputIsTerminal = isatty(STDIN_FILENO);
    readKeys = drawInPlace && inputIsTerminal && tcgetattr(STDIN_FILENO, &savedMode) == 0;

    const char* name = program_invocation_short_name;
    std::snprintf(endedLine, sizeof endedLine, "%s: the terminal's input ended (it was closed or hung up)\n", name);
    std::snprintf(nothingReadLine, sizeof nothingReadLine,
                  "%s: no display can be reached and standard input ended before the first answer; nothing was"
                  " computed\n", name);

    handle(SIGINT, onInterrupt);
    handle(SIGTERM, onFatal);
    handle(SIGHUP, onHangUp);
    handle(SIGQUIT, onFatal);
    if (drawInPlace) {
        sigemptyset(&resizeOnly);
        sigaddset(&resizeOnly, SIGWINCH);
        sigprocmask(SIG_BLOCK, &resizeOnly, &waitMask);
        sigdelset(&waitMask, SIGWINCH);
        handle(SIGWINCH, onResize);
    }
    if (readKeys) {
        runMode = savedMode;
        runMode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        runMode.c_lflag |= ISIG;
        keyMode = runMode;
        keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN));
        keyMode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
        keyMode.c_cc[VMIN] = 1;
        keyMode.c_cc[VTIME] = 0;
        modeChanged = true;
        tcsetattr(STDIN_FILENO, TCSANOW, &runMode);
        handle(SIGTSTP, onStop);
    }
    std::atexit(restoreAtExit);
    // Keep the terminal's own title to give it back at the end.
    if (drawInPlace) writeAll("\x1b[22;0t" + std::string(HideCursor));
}

void closeTerminal() {
    if (drawInPlace) writeAll("\x1b[23;0t");
    restoreTerminalNow();
    modeChanged = false;
    if (!ended) return;
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    sigprocmask(SIG_BLOCK, &hangUp, nullptr);
    sayWhyInputEnded();
    sigprocmask(SIG_UNBLOCK, &hangUp, nullptr);
    // Nobody could be asked anything: ending as after a success would hide that.
    if (!anythingRead) std::exit(EXIT_FAILURE);
}

// Typed-ahead keys belong to no dialog, as keys sent to a busy window reach none.
void enterKeyMode() {
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
    inKeyMode = 1;
}

void leaveKeyMode() {
    tcsetattr(STDIN_FILENO, TCSANOW, &runMode);
    inKeyMode = 0;
}

bool closeRequested() { return closeRequest != 0; }

bool takeCloseRequest() {
    if (!closeRequest) return false;
    closeRequest = 0;
    return true;
}

void dropCloseRequest() { closeRequest = 0; }

bool takeResumed() {
    if (!resumed) return false;
    resumed = 0;
    return true;
}

bool takeResized() {
    if (!drawInPlace) return false;
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGWINCH) == 1) {
        // Letting it in runs its handler before sigprocmask returns.
        sigprocmask(SIG_UNBLOCK, &resizeOnly, nullptr);
        sigprocmask(SIG_BLOCK, &resizeOnly, nullptr);
    }
    if (!resized) return false;
    resized = 0;
    return true;
}

void writeAll(std::string_view text) {
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string toTerminal(std::string_view cp932Text) {
    return utf8 ? cp932::toUtf8(cp932Text) : cp932::toCharset(cp932Text, codeset.c_str());
}

std::string fromTerminal(std::string_view typed) {
    return utf8 ? cp932::fromUtf8(typed) : cp932::fromCharset(typed, codeset.c_str());
}

Wait waitForInput(int timeoutMs) {
    if (ended) return Wait::End;
    // A resize ends only a wait for the next key or line, not one within a key's bytes.
    const bool untilResized = drawInPlace && timeoutMs < 0;
    while (true) {
        if (untilResized && resized) return Wait::Resized;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int rc = ppoll(&fd, 1, timeoutMs < 0 ? nullptr : &timeout, untilResized ? &waitMask : nullptr);
        if (rc > 0) return Wait::Ready;
        if (rc == 0) return Wait::Timeout;
        if (errno != EINTR) {
            ended = true;
            return Wait::End;
        }
        if (closeRequest) return Wait::Interrupted;
    }
}

std::size_t readInput(char* buffer, std::size_t size) {
    if (ended) return 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n > 0) {
            anythingRead = 1;
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        ended = true;
        return 0;
    }
}

}  // namespace termui
