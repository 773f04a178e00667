// The terminal itself: its modes, kept and given back on every way out, its signals and its encoding.
#include "platform/terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp932/convert.h"

namespace termui {

namespace {

// One line, once, whether the end of input or a hang-up is seen first (both come when a terminal
// is closed): where nothing was read, the failure; else, for a terminal, that its input ended.
// Only async-signal-safe calls, for the hang-up's handler.
void sayWhyInputEnded() {
    if (state.endSaid) return;
    state.endSaid = 1;
    const char* line = !state.anythingRead     ? state.nothingReadLine
                       : state.inputIsTerminal ? state.endedLine
                                               : nullptr;
    if (line == nullptr) return;
    const ssize_t ignored = ::write(STDERR_FILENO, line, std::strlen(line));
    (void)ignored;
}

// Every byte of data, or as many as standard output takes. Async-signal-safe.
void writeNow(const char* data, std::size_t size) {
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

// The plain output gathered so far. Async-signal-safe, for the handlers of the fatal signals.
void writeGathered() {
    writeNow(state.output, static_cast<std::size_t>(state.outputUsed));
    state.outputUsed = 0;
}

// Only async-signal-safe calls: used by the handlers as well as by the normal way out.
void restoreTerminalNow() {
    writeGathered();
    if (state.modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &state.savedMode);
    if (state.drawInPlace) {
        const ssize_t ignored = ::write(STDOUT_FILENO, ShowCursor, sizeof ShowCursor - 1);
        (void)ignored;
    }
}

void onInterrupt(int) { state.closeRequest = 1; }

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

void onResize(int) { state.resized = 1; }

void onContinue(int) { state.continued = 1; }

void onStop(int) {
    restoreTerminalNow();
    // A group no shell controls (started by ssh -t, say) is not stopped: then nothing was drawn over.
    state.continued = 0;
    raiseDefault(SIGTSTP);
    // Running again: take the terminal back in the mode it had.
    struct sigaction again {};
    again.sa_handler = onStop;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    if (state.modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, state.inKeyMode ? &state.keyMode : &state.runMode);
    if (state.drawInPlace && !state.inKeyMode) {
        const ssize_t ignored = ::write(STDOUT_FILENO, HideCursor, sizeof HideCursor - 1);
        (void)ignored;
    }
    if (state.continued) state.resumed = 1;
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
    state.codeset = nl_langinfo(CODESET);
    // The C locale claims ASCII, where every Japanese text would be question marks; terminals in
    // such sessions are UTF-8 in practice.
    const std::string& codeset = state.codeset;
    state.utf8 = codeset == "UTF-8" || codeset == "utf8" || codeset == "ANSI_X3.4-1968" || codeset.empty();

    const char* term = std::getenv("TERM");
    state.drawInPlace = isatty(STDOUT_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
    state.inputIsTerminal = isatty(STDIN_FILENO);
    state.readKeys = state.drawInPlace && state.inputIsTerminal && tcgetattr(STDIN_FILENO, &state.savedMode) == 0;

    const char* name = program_invocation_short_name;
    std::snprintf(state.endedLine, sizeof state.endedLine,
                  "%s: the terminal's input ended (it was closed or hung up)\n", name);
    std::snprintf(state.nothingReadLine, sizeof state.nothingReadLine,
                  "%s: no display can be reached and standard input ended before the first answer; nothing was"
                  " computed\n", name);

    handle(SIGINT, onInterrupt);
    handle(SIGTERM, onFatal);
    handle(SIGHUP, onHangUp);
    handle(SIGQUIT, onFatal);
    if (state.drawInPlace) {
        sigemptyset(&state.resizeOnly);
        sigaddset(&state.resizeOnly, SIGWINCH);
        sigprocmask(SIG_BLOCK, &state.resizeOnly, &state.waitMask);
        sigdelset(&state.waitMask, SIGWINCH);
        handle(SIGWINCH, onResize);
    }
    if (state.readKeys) {
        state.runMode = state.savedMode;
        state.runMode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        state.runMode.c_lflag |= ISIG;
        state.keyMode = state.runMode;
        state.keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN));
        state.keyMode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
        state.keyMode.c_cc[VMIN] = 1;
        state.keyMode.c_cc[VTIME] = 0;
        state.modeChanged = true;
        tcsetattr(STDIN_FILENO, TCSANOW, &state.runMode);
        handle(SIGTSTP, onStop);
        handle(SIGCONT, onContinue);
    }
    std::atexit(restoreAtExit);
    // Keep the terminal's own title to give it back at the end.
    if (state.drawInPlace) writeAll("\x1b[22;0t" + std::string(HideCursor));
}

void closeTerminal() {
    flushOutput();
    if (state.drawInPlace) writeAll("\x1b[23;0t");
    restoreTerminalNow();
    state.modeChanged = false;
    if (!state.ended) return;
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    sigprocmask(SIG_BLOCK, &hangUp, nullptr);
    sayWhyInputEnded();
    sigprocmask(SIG_UNBLOCK, &hangUp, nullptr);
    // Nobody could be asked anything: ending as after a success would hide that.
    if (!state.anythingRead) std::exit(EXIT_FAILURE);
}

// Typed-ahead keys belong to no dialog, as keys sent to a busy window reach none.
void enterKeyMode() {
    tcflush(STDIN_FILENO, TCIFLUSH);
    state.keysNext = state.keysEnd = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &state.keyMode);
    state.inKeyMode = 1;
}

void leaveKeyMode() {
    tcsetattr(STDIN_FILENO, TCSANOW, &state.runMode);
    state.inKeyMode = 0;
}

// To the whole group, as the terminal sends Ctrl+Z's signal: the shell's job stops, not the program alone.
void suspend() {
    if (state.readKeys) kill(0, SIGTSTP);
}

bool closeRequested() { return state.closeRequest != 0; }

bool takeCloseRequest() {
    if (!state.closeRequest) return false;
    state.closeRequest = 0;
    return true;
}

void dropCloseRequest() { state.closeRequest = 0; }

bool takeResumed() {
    if (!state.resumed) return false;
    state.resumed = 0;
    return true;
}

bool takeResized() {
    if (!state.drawInPlace) return false;
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGWINCH) == 1) {
        // Letting it in runs its handler before sigprocmask returns.
        sigprocmask(SIG_UNBLOCK, &state.resizeOnly, nullptr);
        sigprocmask(SIG_BLOCK, &state.resizeOnly, nullptr);
    }
    if (!state.resized) return false;
    state.resized = 0;
    return true;
}

std::uint32_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

void flushOutput() {
    if (state.outputUsed == 0) return;
    writeGathered();
    state.outputWritten = {nowMs(), true};
}

// A run shows thousands of progress lines a second: on plain output each would be a write of its
// own, and the reader's wake-up, on the run's own time.
void writeAll(std::string_view text) {
    if (state.drawInPlace) {
        writeNow(text.data(), text.size());
        return;
    }
    if (text.size() > sizeof state.output - static_cast<std::size_t>(state.outputUsed)) flushOutput();
    if (text.size() > sizeof state.output) {
        writeNow(text.data(), text.size());
        return;
    }
    const std::size_t at = static_cast<std::size_t>(state.outputUsed);
    std::memcpy(state.output + at, text.data(), text.size());
    // The bytes before the count that makes them visible to a handler.
    std::atomic_signal_fence(std::memory_order_release);
    state.outputUsed = static_cast<sig_atomic_t>(at + text.size());
    if (!windowrules::holdStatusLine(state.outputWritten, nowMs())) flushOutput();
}

std::string toTerminal(std::string_view cp932Text) {
    return state.utf8 ? cp932::toUtf8(cp932Text) : cp932::toCharset(cp932Text, state.codeset.c_str());
}

std::string fromTerminal(std::string_view typed) {
    return state.utf8 ? cp932::fromUtf8(typed) : cp932::fromCharset(typed, state.codeset.c_str());
}

Wait waitForInput(int timeoutMs) {
    // Whoever answers sees the whole question first.
    flushOutput();
    if (state.ended) return Wait::End;
    // A resize ends only a wait for the next key or line, not one within a key's bytes.
    const bool untilResized = state.drawInPlace && timeoutMs < 0;
    while (true) {
        if (untilResized && (state.resized || state.resumed)) return Wait::Resized;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int rc = ppoll(&fd, 1, timeoutMs < 0 ? nullptr : &timeout, untilResized ? &state.waitMask : nullptr);
        if (rc > 0) return Wait::Ready;
        if (rc == 0) return Wait::Timeout;
        if (errno != EINTR) {
            state.ended = true;
            return Wait::End;
        }
        if (state.closeRequest) return Wait::Interrupted;
    }
}

std::size_t readInput(char* buffer, std::size_t size) {
    if (state.ended) return 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n > 0) {
            state.anythingRead = 1;
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        state.ended = true;
        return 0;
    }
}

}  // namespace termui
