// Where the save dialog goes when it may not stay where the program started: the documents folder of
// the user-dirs settings, read as `xdg-user-dir DOCUMENTS` reads it, from small settings files.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/documents_folder.h"

namespace {

namespace fs = std::filesystem;

// Builds a throwaway home folder for each test, puts a user-dirs.dirs file in it and compares the
// folder documentsFolder returns with the expected one. The fixture holds the paths; writeSettings
// replaces the settings between cases, and expand turns an expectation's short form into a path
// under that home. Plain texts are checked in the test's own process. Files that could block or
// never end go through documentsInChild, which forks, gets the answer back over a pipe and reports
// the child's peak memory.
const char Typical[] =
    "# This file is written by xdg-user-dirs-update\n"
    "# If you want to change or add directories, just edit the line you're\n"
    "# interested in. All local changes will be retained on the next run.\n"
    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
    "XDG_MUSIC_DIR=\"$HOME/Music\"\n";

struct FolderCase {
    const char* what;
    std::optional<std::string> settings;  // the file's text; none: there is no file
    std::string variable;                 // XDG_DOCUMENTS_DIR in the environment
    std::string expected;                 // "~" stands for the home folder
};

class DocumentsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zb-user-dirs-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array and
        // root is taken from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        home = root + "/home/user";
        fs::create_directories(home + "/.config");
    }
    void TearDown() override { fs::remove_all(root); }
    // The old file goes first, so a case without settings really finds none after a case that had
    // some. The temporary stream closes at the end of its statement, so the text is in the file
    // before the caller goes on.
    void writeSettings(const std::string& folder, const std::optional<std::string>& text) {
        fs::remove(folder + "/user-dirs.dirs");
        if (!text) return;
        std::ofstream(folder + "/user-dirs.dirs") << *text;
    }
    // Only a leading "~" is replaced: "~/Documents" becomes home + "/Documents", "~" alone becomes
    // home, and "/srv/shared docs" stays as it is.
    std::string expand(const std::string& expected) const {
        return expected[0] == '~' ? home + expected.substr(1) : expected;
    }
    std::string root, home;
};

TEST_F(DocumentsFolder, ReadsTheSettingsAsTheShellWould) {
    // The texts are C++ literals, so one level of backslashes is gone before the file is written.
    // The escaped case puts \"hi\" \\o/ into the file, and the expected folder has "hi" \o, with
    // the trailing slash dropped.
    const FolderCase cases[] = {
        {"the file xdg-user-dirs-update writes", std::string(Typical), "", "~/Documents"},
        {"a localised name with a trailing slash", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\n", "", "~/Dokumente"},
        {"an absolute folder with a blank", "XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n", "", "/srv/shared docs"},
        {"double-byte characters", "XDG_DOCUMENTS_DIR=\"$HOME/ドキュメント\"\n", "", "~/ドキュメント"},
        {"escaped quote and backslash", "XDG_DOCUMENTS_DIR=\"$HOME/say \\\"hi\\\" \\\\o/\"\n", "",
         "~/say \"hi\" \\o"},
        {"the folder switched off: home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "", "~"},
        {"blanks around the equals sign", "  XDG_DOCUMENTS_DIR = \"$HOME/Spaced\"\n", "", "~/Spaced"},
        {"the last assignment wins",
         "XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Second\"\n", "", "~/Second"},
        {"a later unusable line keeps the earlier one",
         "XDG_DOCUMENTS_DIR=\"$HOME/Kept\"\nXDG_DOCUMENTS_DIR=\"Relative\"\n", "", "~/Kept"},
        {"comments, other names and lookalikes are not read",
         "# XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\nXDG_DOCUMENTS_DIRS=\"$HOME/Plural\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n",
         "", "~"},
        {"a relative value is no folder", "XDG_DOCUMENTS_DIR=\"Documents\"\n", "", "~"},
        {"another variable is not $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/Documents\"\n", "", "~"},
        {"no closing quote", "XDG_DOCUMENTS_DIR=\"$HOME/Open\n", "", "~"},
        {"no file: home", std::nullopt, "", "~"},
        {"no file: the environment's absolute folder", std::nullopt, "/data/docs/", "/data/docs"},
        {"no file: a relative variable is ignored", std::nullopt, "docs", "~"},
        {"the file's folder before the environment's", std::string(Typical), "/data/docs", "~/Documents"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeSettings(home + "/.config", c.settings);
        // The empty second argument selects the settings under home's .config, where writeSettings
        // has just put them.
        EXPECT_EQ(linuxfolders::documentsFolder(home, "", c.variable), expand(c.expected));
        // A home given with its trailing slash makes no double slash.
        EXPECT_EQ(linuxfolders::documentsFolder(home + "/", "", c.variable), expand(c.expected));
    }
}

TEST_F(DocumentsFolder, AnotherConfigurationFolderIsReadInstead) {
    const std::string config = root + "/elsewhere";
    fs::create_directories(config);
    // Both places hold a file with a different folder, so the result tells which one was read:
    // this one would give home + "/Documents".
    writeSettings(home + "/.config", std::string(Typical));
    writeSettings(config, std::string("XDG_DOCUMENTS_DIR=\"$HOME/From elsewhere\"\n"));
    EXPECT_EQ(linuxfolders::documentsFolder(home, config, ""), home + "/From elsewhere");
    // With no file there, the one under home is not read in its place.
    writeSettings(config, std::nullopt);
    EXPECT_EQ(linuxfolders::documentsFolder(home, config, ""), home);
}

// documentsFolder in a child that a hang or an endless read cannot take down with the test: it has
// 20 seconds and (outside a sanitizer build, which reserves far more) 1 GB of address space. None
// when it did not end by itself; peakBytes is the most memory it held.
std::optional<std::string> documentsInChild(const std::string& home, long& peakBytes) {
    // The child's memory is its own after fork, so the folder name has to come back through this
    // pipe.
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::alarm(20);
        // Finding the AddressSanitizer runtime's symbol in the running process means a sanitizer
        // build, where the address space limit is left out.
        if (::dlsym(RTLD_DEFAULT, "__asan_init") == nullptr) {
            const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        const std::string folder = linuxfolders::documentsFolder(home, "", "");
        // _exit skips the exit handlers and the stdio buffers copied from the parent, so pending
        // test output is not printed twice.
        const bool written = ::write(ends[1], folder.data(), folder.size()) == static_cast<ssize_t>(folder.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[4096];
    // Reading ends when no write end is open any more, which is why the parent closed its own copy
    // first; otherwise this would wait for ever. A child killed by its alarm closes its end too,
    // and after a failed fork the loop ends at once.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return std::nullopt;
    // Linux gives ru_maxrss in kilobytes.
    peakBytes = usage.ru_maxrss * 1024;
    // A child ended by a signal, such as the alarm's, has not exited in this sense, so a hang
    // comes back as none and never equals an expected folder.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

TEST_F(DocumentsFolder, OnlyThePlainFilesFirst64KBAreRead) {
    const std::string settings = home + "/.config/user-dirs.dirs";
    // Each comment line is 2 + 61 + 1 = 64 bytes, so 1024 of them make exactly 65536 and whatever
    // follows starts at the first byte past the limit.
    std::string comments;
    while (comments.size() < 65536) comments += "# " + std::string(61, '-') + "\n";
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the paths and the
        // filler text are passed in.
        void (*make)(const std::string& settings, const std::string& comments, const std::string& root);
        std::string expected;
    };
    const Case cases[] = {
        {"a pipe nobody writes to", [](const std::string& at, const std::string&, const std::string&) {
             // Opening a pipe for reading normally blocks until a writer comes, so a reader that
             // simply opened it would hang here.
             ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
         }, "~"},
        {"a link to an endless device", [](const std::string& at, const std::string&, const std::string&) {
             ASSERT_EQ(::symlink("/dev/zero", at.c_str()), 0);
         }, "~"},
        {"the line after the first 64 KB", [](const std::string& at, const std::string& text, const std::string&) {
             std::ofstream(at) << text << "XDG_DOCUMENTS_DIR=\"$HOME/Late\"\n";
         }, "~"},
        {"the line within the first 64 KB", [](const std::string& at, const std::string& text, const std::string&) {
             std::ofstream(at) << "XDG_DOCUMENTS_DIR=\"$HOME/Early\"\n" << text << text;
         }, "~/Early"},
        {"a link to a plain file", [](const std::string& at, const std::string&, const std::string& root) {
             std::ofstream(root + "/dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Linked\"\n";
             ASSERT_EQ(::symlink((root + "/dirs").c_str(), at.c_str()), 0);
         }, "~/Linked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This removes the link or pipe itself, not what a link points to, and clears the name
        // that mkfifo and symlink need free.
        fs::remove(settings);
        c.make(settings, comments, root);
        long peak = 0;
        EXPECT_EQ(documentsInChild(home, peak), std::optional<std::string>(expand(c.expected)));
        // What it reads stays small, however much the file would give.
        EXPECT_LT(peak, 256L << 20);
    }
}

}  // namespace
