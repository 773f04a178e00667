// The command line's three answers: the usage, the version, and the refusal of anything else.
#include "program/command_line.h"

#include "platform/platform.h"

namespace {

// Both builds share this text: the command name and the input limit are the only parts taken from
// build, so everything else must hold for either program.
std::string usage(const BuildSettings& build) {
    // Copied into a string because + does not join a string literal to a string_view.
    const std::string name(build.ProgramName);
    return "Usage: " + name + " [--help | --version]\n"
           "Computes n! exactly for n from 0 to " + std::to_string(build.InputLimit) + ", writes every digit to a text\n"
           "file and times the multiplication by four clocks at once. Started without an\n"
           "argument, it asks for n and for the file in its window, or in the terminal\n"
           "where no display can be reached; its texts are Japanese. The file is n.txt in\n"
           "the current directory (in the documents folder where that may not be written)\n"
           "unless another is chosen; once it is saved, its full path is the last line on\n"
           "standard output.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n"
           "\n"
           "The manual: man " + name + "\n";
}

}  // namespace

// Calling front() on an empty vector is undefined, so programMain checks for arguments before it
// calls this.
int answerCommandLine(const BuildSettings& build, const std::vector<std::string>& arguments) {
    // The first argument decides, as a GNU program that stops at --help does.
    const std::string& first = arguments.front();
    std::string text;
    if (first == "--help" || first == "-h") {
        text = usage(build);
    } else if (first == "--version") {
        // With the example values in build_settings.h, tristep prints "tristep Zerbant v1.03s
        // (tristep-duostep 1.03)".
        text = std::string(build.ProgramName) + " " + std::string(build.VersionText) + " (" +
               std::string(build.ProjectRelease) + ")\n";
    } else {
        // An empty argument ends here too and shows as ''. Returning at once keeps the refusal off
        // standard output.
        platform::writeStandardError(std::string(build.ProgramName) + ": unknown argument '" + first + "' (see " +
                                     std::string(build.ProgramName) + " --help)\n");
        return 2;
    }
    // Both accepted options share this write, so a failed one turns either into exit code 1,
    // reported on the other stream.
    if (platform::writeStandardOutput(text)) return 0;
    platform::writeStandardError(std::string(build.ProgramName) + ": standard output could not be written\n");
    return 1;
}
