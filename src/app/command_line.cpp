// The program's command line: its own options beside the ones Qt's application object takes.
#include "command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tessaro {

namespace {

// Options the Qt application, its GUI layer, the widget layer and the X11 platform plugin remove
// from the command line, each written with one dash (two are accepted as well).
constexpr std::array<std::string_view, 7> kQtFlags = {
    "-reverse", "-testability", "-widgetcount", "-nograb", "-dograb", "-qdebug", "-qdevel",
};
// Options whose value is the next argument: the option and its value are both skipped, whatever
// that value looks like.
constexpr std::array<std::string_view, 16> kQtValueOptions = {
    "-platform",   "-platformpluginpath", "-platformtheme", "-plugin",  "-qwindowgeometry", "-geometry",
    "-qwindowicon", "-icon",              "-qwindowtitle",  "-title",   "-session",         "-style",
    "-stylesheet", "-display",            "-name",          "-visual",
};
// Options that also come as "-option=value".
constexpr std::array<std::string_view, 3> kQtJoinedOptions = {"-style", "-stylesheet", "-qmljsdebugger"};

// Exact, case-sensitive match against one of the tables above, by linear search.
template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// A result that carries only the refusal and its reason; recording and language stay at their
// defaults.
CommandLine refuse(std::string problem) {
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.problem = std::move(problem);
    return line;
}

} // namespace

// Reads the arguments left to right and returns at the first problem. Otherwise a later
// --recording or --lang replaces an earlier one, and the result says Run unless a help or version
// option was seen.
CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // "--" must be the last argument, so "-- x" is refused naming x.
            if (i + 1 < args.size()) return refuse("unexpected argument '" + args[i + 1] + "'");
            break;
        }
        if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            continue;
        }
        if (arg == "--version" || arg == "-v" || arg == "-V") {
            // Help outranks Version in either order: "--version --help" and "--help -v" both give
            // Help.
            if (line.action != CommandLine::Action::Help) line.action = CommandLine::Action::Version;
            continue;
        }
        if (arg == "--recording") {
            // The next argument is taken as the file even when it starts with a dash, so
            // "--recording --lang" records to a file named "--lang".
            if (i + 1 == args.size() || args[i + 1].empty()) return refuse("option '--recording' needs a file");
            line.recording = args[++i];
            continue;
        }
        if (arg.rfind("--recording=", 0) == 0) {
            // 12 is the length of "--recording=".
            line.recording = arg.substr(12);
            if (line.recording.empty()) return refuse("option '--recording' needs a file");
            continue;
        }
        if (arg == "--lang" || arg.rfind("--lang=", 0) == 0) {
            // "--lang" is 6 characters, so anything longer matched the "--lang=" prefix, and
            // substr(7) takes what follows the '='.
            const bool joined = arg.size() > 6;
            if (!joined && i + 1 == args.size()) return refuse("option '--lang' needs a language (zh, en or locale)");
            const std::string word = joined ? arg.substr(7) : args[++i];
            line.language = language_named(word);
            // language_named decides which words are accepted; when it returns no language, the
            // word is quoted back as typed.
            if (!line.language) return refuse("unknown language '" + word + "' (zh, en or locale)");
            continue;
        }
        // Qt reads "--platform" as "-platform".
        std::string_view word(arg);
        // Only arguments longer than two characters lose a dash, so "--platform" becomes
        // "-platform". A bare "--" was already handled above.
        if (word.size() > 2 && word.substr(0, 2) == "--") word.remove_prefix(1);
        // Anything not starting with a dash, or a lone "-", is a stray argument, e.g. "data.csv".
        if (word.size() < 2 || word[0] != '-') return refuse("unexpected argument '" + arg + "'");
        if (among(kQtFlags, word)) continue;
        if (among(kQtValueOptions, word)) {
            // A value option as the last argument has nothing to take, e.g. "-platform" alone.
            if (i + 1 == args.size()) return refuse("option '" + arg + "' needs a value");
            ++i;
            continue;
        }
        // Only the options in the joined list may carry "=value": "--style=fusion" passes, but
        // "-platform=xcb" falls through to the refusal below.
        if (const auto eq = word.find('='); eq != std::string_view::npos && among(kQtJoinedOptions, word.substr(0, eq)))
            continue;
        // The message quotes the argument as typed, with its original dashes.
        return refuse("unknown option '" + arg + "'");
    }
    return line;
}

std::string usage_line() {
    // Kept on one line because it is printed with every refusal.
    return "Usage: tessaro [--help | --version] [--recording FILE] [--lang zh|en|locale] [Qt options such as -platform NAME, -style NAME]";
}

// config_dir is placed into the text unchanged, between "Files (in " and "):".
std::string help_text(const std::string& config_dir) {
    return usage_line() +
           "\n"
           "Tessaro talks to a current clamp meter on a serial port: live readings,\n"
           "history download, reports and printing.\n"
           "\n"
           "  -h, --help     show this help and end\n"
           "  -V, --version  show the version and end (-v too)\n"
           "  --recording FILE\n"
           "                 show a live log or JSON-lines recording as a trend in a window of\n"
           "                 its own (File > Open recording... does the same)\n"
           "  --lang LANG    the windows' texts: zh (as designed), en (English) or locale (the\n"
           "                 translation the locale asks for); without it, language= in\n"
           "                 tessaro.conf, else zh\n"
           "  Qt's own options (-platform, -style, -display, -reverse, ...) are passed to Qt;\n"
           "  \"--\" ends the options. The program takes no other file arguments.\n"
           "\n"
           "Files (in " +
           config_dir +
           "):\n"
           "  ports/comN     a symlink to the device used as port N (1..16), when present\n"
           "  myfile.txt     the port chosen last\n"
           "  tessaro.conf   settings; language=locale (or en) shows a translation at every start\n"
           "\n"
           "Records file (File > Export CSV..., Open CSV...), CSV columns:\n"
           "  record,time,current_a,shown,count,range_code,mark,year,month,day,hour,minute\n"
           "Live log (Realtime > Record to file..., Stop recording), CSV columns:\n"
           "  time,current_a,shown,overload,low_battery,alarm\n"
           "(the README describes both)\n";
}

} // namespace tessaro
