/*
 * Turns the program's arguments into a Plan before anything is loaded or called.
 * parse_command_line first takes the whole-run options (help, version, --lib and the kFlags
 * switches) wherever they stand, then splits the remaining words at "--" into segments.
 * add_segment hands each segment to a CommandParser or, for run, reads a script and parses each of
 * its lines the same way. CommandParser finds the command in the command table, sorts its words
 * into options and positional arguments and range-checks each into one Command. The library is
 * chosen before any segment is parsed because its channel support and unit and channel limits
 * decide which arguments a command takes.
 */
#include "cli.h"

#include "command_table.h"
#include "script.h"
#include "serve_options.h"
#include "values.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace zev_tool {

namespace {

// Maps one whole-run switch to the bool member of Options it sets to true.
struct Flag {
    const char* name;
    bool Options::*field;
};

constexpr Flag kFlags[] = {
    {"--sim", &Options::sim},
    {"--json", &Options::json},
    {"--trace", &Options::trace},
    {"--raw", &Options::raw},
    {"--keep-going", &Options::keep_going},
    {"--sim-fresh", &Options::sim_fresh},
};

// Highest word accepted without --raw; with --raw the limit is kRawWordLimit.
constexpr uint64_t kWordLimit = 0xFFFF;
constexpr uint64_t kRawWordLimit = 0xFFFFFFFF;

// True when any command in the table accepts this word as an option; parse_command_line then lets
// it pass, and CommandParser later decides whether it fits the command it follows.
bool is_command_option(const std::string& word) {
    for (const CommandInfo* info = commands_begin(); info != commands_end(); ++info) {
        if (find_command_option(info->kind, word) != nullptr) {
            return true;
        }
    }
    return false;
}

// "-1", "-0x10": a negative number, refused by its argument's range rather
// than taken for an option.
bool is_negative_number(const std::string& word) {
    // The size check keeps a lone "-" (standard input for run) out; "-5" counts only because
    // parse_number accepts "5".
    return word.size() > 1 && word[0] == '-' && parse_number(word.substr(1)).has_value();
}

bool is_plugin(Kind kind) {
    return kind == Kind::plugin_open || kind == Kind::plugin_out || kind == Kind::plugin_in ||
           kind == Kind::plugin_close;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Placeholder names for usage messages; 'f', the only other letter in the command table, falls to
// the default.
std::string arg_name(char letter, Kind kind) {
    switch (letter) {
    case 'u':
        return "UNIT";
    case 'w':
        return "WORD";
    case 'b':
        return "BYTE";
    case 'i':
        return "BIT";
    case 'c':
        return "CH";
    case 'v':
        return kind == Kind::bit ? "on|off" : "0|1";
    default:
        return "FILE|-";
    }
}

// The positional arguments `info` takes with `library`.
std::string arg_letters(const CommandInfo& info, const zev_names::Library& library) {
    std::string letters;
    for (const char* p = info.args; *p != '\0'; ++p) {
        if (*p != 'c' || library.has_channel) {
            letters += *p;
        }
    }
    return letters;
}

// Reads the words of one command (its name first) into `command`.
class CommandParser {
  public:
    CommandParser(const Options& options, std::string where)
        : options_(options), where_(std::move(where)) {}

    // words must not be empty; add_segment refuses an empty segment before a parser is made.
    bool parse(const std::vector<std::string>& words, Command& command, std::string& error) {
        info_ = find_command(words[0]);
        if (info_ == nullptr) {
            error = prefix() + "unknown command '" + words[0] + "' (see zev --help)";
            return false;
        }
        // Reaching this with run or help means they stood where a command is parsed, which the
        // message calls a script.
        if (info_->kind == Kind::run || info_->kind == Kind::help) {
            error = prefix() + words[0] + " cannot be used in a script";
            return false;
        }
        command.kind = info_->kind;
        command.where = where_;
        if (command.kind == Kind::serve) {
            return serve(words, command, error);
        }
        if (command.kind == Kind::bench) {
            // bench's default of 100 calls is set before the options are read, so --count can
            // replace it.
            command.count = 100;
        }
        std::vector<std::string> positional;
        for (std::size_t i = 1; i < words.size(); ++i) {
            // A word longer than one character starting with '-' is an option unless it is a
            // negative number; the ++i skips the value that option() consumed.
            if (words[i].size() > 1 && words[i][0] == '-' && !is_negative_number(words[i])) {
                if (!option(words, i, command, error)) {
                    return false;
                }
                ++i;
            } else {
                positional.push_back(words[i]);
            }
        }
        const std::string letters = arg_letters(*info_, *options_.library);
        // The positional count must match exactly: "read 3 4" fails and prints the usage built
        // from the letters.
        if (positional.size() != letters.size()) {
            error = command_prefix() + "expected " + usage(letters) + " (see zev help " +
                    info_->name + ")";
            return false;
        }
        for (std::size_t i = 0; i < letters.size(); ++i) {
            if (!argument(letters[i], positional[i], command, error)) {
                return false;
            }
        }
        // Checked only after every word is read, so --to may come before --from.
        if (command.kind == Kind::scan && command.from > command.to) {
            error = command_prefix() + "--from " + std::to_string(command.from) +
                    " is above --to " + std::to_string(command.to);
            return false;
        }
        return true;
    }

  private:
    // serve reads its own options, on the command line only.
    bool serve(const std::vector<std::string>& words, Command& command, std::string& error) {
        // where_ is empty only on the command line, so any script line naming serve is refused.
        if (!where_.empty()) {
            error = prefix() + "serve cannot be used in a script";
            return false;
        }
        command.serve_args.assign(words.begin() + 1, words.end());
        ServeOptions checked;
        // The options are parsed here only to check them; the Command keeps the raw words in
        // serve_args.
        if (!parse_serve_options(command.serve_args, checked, error)) {
            error = command_prefix() + error;
            return false;
        }
        return true;
    }

    std::string prefix() const { return where_.empty() ? "" : where_ + ": "; }
    std::string command_prefix() const { return prefix() + info_->name + ": "; }

    std::string usage(const std::string& letters) const {
        std::string text = info_->name;
        for (char letter : letters) {
            text += " " + arg_name(letter, info_->kind);
        }
        // letters differ from info_->args only when arg_letters dropped 'c', so the note explains
        // the missing channel.
        if (letters != info_->args) {
            text += " (" + std::string(options_.library->name) + " takes no channel)";
        }
        return text;
    }

    bool option(const std::vector<std::string>& words, std::size_t i, Command& command,
                std::string& error) {
        const CommandOption* known = find_command_option(info_->kind, words[i]);
        if (known == nullptr) {
            error = command_prefix() + "unknown option " + words[i] + " (see zev help " +
                    info_->name + ")";
            return false;
        }
        // An option given as the last word has no value to read.
        if (i + 1 >= words.size()) {
            error = command_prefix() + words[i] + " needs a value";
            return false;
        }
        std::string why;
        // The bounds come from kCommandOptions: bench --count 0 is refused because that option's
        // lowest value is 1.
        const auto value = checked_number(
            words[i + 1], Range{known->name, known->lowest, known->highest, false}, why);
        if (!value) {
            error = command_prefix() + why;
            return false;
        }
        // The value already lies within the option's range, so the casts to uint32_t keep it (at
        // most 3600000 for --interval); count is 64-bit and takes it whole.
        switch (known->field) {
        case CommandOption::Field::from:
            command.from = static_cast<uint32_t>(*value);
            break;
        case CommandOption::Field::to:
            command.to = static_cast<uint32_t>(*value);
            break;
        case CommandOption::Field::interval_ms:
            command.interval_ms = static_cast<uint32_t>(*value);
            break;
        case CommandOption::Field::count:
            command.count = *value;
            break;
        }
        return true;
    }

    bool argument(char letter, const std::string& text, Command& command, std::string& error) {
        std::string why;
        // A switch value is a word, not a number, and has no range.
        if (letter == 'v') {
            const auto on = parse_switch(text);
            if (!on) {
                error = command_prefix() + "value '" + text + "' must be on, off, 1 or 0";
                return false;
            }
            command.on = *on;
            return true;
        }
        const zev_names::Library& library = *options_.library;
        const bool plugin = is_plugin(info_->kind);
        // The plug-in functions take the units and channels of the library;
        // --raw passes any unit or channel byte to them.
        Range range{"unit", 0, plugin && !options_.raw ? library.highest_unit : 255, false};
        uint32_t* field = &command.unit;
        switch (letter) {
        case 'w':
            range = Range{"word", 0, options_.raw ? kRawWordLimit : kWordLimit, true};
            field = &command.word;
            break;
        case 'b':
            range = Range{"byte", 0, 255, false};
            // A byte is stored in word, the same field dir and write use, and 0..255 fits it.
            field = &command.word;
            break;
        case 'i':
            range = Range{"bit", 0, 15, false};
            field = &command.bit;
            break;
        case 'c':
            range = Range{"channel", 0, options_.raw ? 255 : library.highest_channel, false};
            field = &command.channel;
            break;
        default:
            break;
        }
        const auto value = checked_number(text, range, why);
        if (!value) {
            error = command_prefix() + why;
            const auto number = parse_number(text);
            // A hint is added only when the text is a number that --raw would allow: "write 3
            // 0x10000" without --raw suggests --raw, "write 3 0x100000000" does not.
            if (letter == 'w' && !options_.raw && number && *number <= kRawWordLimit) {
                error += " (use --raw to send it anyway)";
            } else if (plugin && (letter == 'u' || letter == 'c') && !options_.raw && number &&
                       *number <= 255) {
                error += std::string(" for ") + library.name + " (use --raw to pass it anyway)";
            }
            return false;
        }
        *field = static_cast<uint32_t>(*value);
        return true;
    }

    const Options& options_;
    std::string where_;
    const CommandInfo* info_ = nullptr;
};

// Adds the commands of the script `path` to the plan.
bool add_script(const std::string& path, Plan& plan, std::string& error) {
    std::vector<ScriptLine> lines;
    if (!read_script(path, lines, error)) {
        error = "run: " + error;
        return false;
    }
    // Script errors read "<stdin>:3: ..." when the script came from standard input.
    const std::string name = path == "-" ? "<stdin>" : path;
    for (const ScriptLine& line : lines) {
        Command command;
        // A new parser per line, so each error carries that line's location; the first bad line
        // stops parsing and parse_command_line returns false.
        CommandParser parser(plan.options, name + ":" + std::to_string(line.number));
        if (!parser.parse(line.words, command, error)) {
            return false;
        }
        plan.commands.push_back(command);
    }
    return true;
}

// One segment of the command line between "--" separators.
bool add_segment(const std::vector<std::string>& words, Plan& plan, std::string& error) {
    // An empty segment comes from "--" at the start or end, or from two "--" in a row.
    if (words.empty()) {
        error = "a command is missing before or after \"--\" (see zev --help)";
        return false;
    }
    if (words[0] == "run") {
        // run takes exactly its file: "run a.txt b.txt" and a bare "run" both fail.
        if (words.size() != 2) {
            error = "run: expected run FILE|- (see zev help run)";
            return false;
        }
        return add_script(words[1], plan, error);
    }
    Command command;
    CommandParser parser(plan.options, "");
    if (!parser.parse(words, command, error)) {
        return false;
    }
    plan.commands.push_back(command);
    return true;
}

} // namespace

const zev_names::Library* find_library(const std::string& name, std::string& error) {
    // Only the request is upper-cased; table names are compared as stored, so "didovur6" matches
    // only a table name in upper case.
    const std::string wanted = upper(name);
    for (const zev_names::Library& library : zev_names::kLibraries) {
        if (wanted != library.name) {
            continue;
        }
        if (!library.loadable) {
            const bool is64 = std::string(library.arch) == "x64";
            // For an entry with arch "x64" this reads "a 64-bit library; this zev is a 32-bit
            // program, use the 64-bit zev for it".
            error = "--lib " + wanted + ": a " + (is64 ? "64" : "32") +
                    "-bit library; this zev is a " + (is64 ? "32" : "64") +
                    "-bit program, use the " + (is64 ? "64" : "32") + "-bit zev for it";
            return nullptr;
        }
        return &library;
    }
    error = "--lib: unknown library '" + name + "' (this zev loads " + library_names(true) + ")";
    return nullptr;
}

std::string library_names(bool loadable) {
    std::string text;
    for (const zev_names::Library& library : zev_names::kLibraries) {
        if (library.loadable == loadable) {
            // The separator goes in front of every name but the first.
            text += text.empty() ? "" : ", ";
            text += library.name;
        }
    }
    return text;
}

bool parse_command_line(const std::vector<std::string>& args, Plan& plan, std::string& error) {
    // The options of the whole run may stand anywhere; the rest are the
    // commands and their own options.
    std::vector<std::string> rest;
    std::string library_name = zev_names::kDefaultLibrary;
    std::string segment_command;
    bool help = false;
    bool version = false;
    // One pass: whole-run options are taken wherever they stand, and every other word goes into
    // rest in order, "--" included, for the segment split below.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // segment_command holds the first word of the current segment, so --help asks about
            // that command and serve's own options are not refused below.
            segment_command.clear();
            rest.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Only the first --help sets the topic: "zev read --help" asks about read, while in
            // "zev --help read" no command has been seen yet and the topic stays empty.
            if (!help) {
                help = true;
                plan.help_topic = segment_command;
            }
            continue;
        }
        if (arg == "--version" || arg == "-v") {
            version = true;
            // Once --version has appeared the library details stay asked for, even if -v follows.
            plan.version_library = plan.version_library || arg == "--version";
            continue;
        }
        if (arg == "--lib") {
            if (i + 1 >= args.size()) {
                error = "--lib needs a library name (see zev --help)";
                return false;
            }
            library_name = args[++i];
            continue;
        }
        if (arg.rfind("--lib=", 0) == 0) {
            // "--lib=" is six characters, so the name starts at index 6.
            library_name = arg.substr(6);
            continue;
        }
        const auto flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                       [&arg](const Flag& f) { return arg == f.name; });
        if (flag != std::end(kFlags)) {
            plan.options.*(flag->field) = true;
            continue;
        }
        // A word starting with '-' is refused here unless some command takes it as an option, it
        // is a negative number, or the segment is serve, whose options serve_options checks
        // itself.
        if (arg.size() > 1 && arg[0] == '-' && !is_command_option(arg) &&
            !is_negative_number(arg) && segment_command != "serve") {
            error = "unknown option " + arg + " (see zev --help)";
            return false;
        }
        if (segment_command.empty()) {
            segment_command = arg;
        }
        rest.push_back(arg);
    }
    // --sim-fresh implies --sim.
    plan.options.sim = plan.options.sim || plan.options.sim_fresh;
    // The library is resolved even for help and version, so an unknown --lib fails them too.
    plan.options.library = find_library(library_name, error);
    if (plan.options.library == nullptr) {
        return false;
    }
    if (help) {
        plan.request = Plan::Request::help;
        return true;
    }
    if (version) {
        plan.request = Plan::Request::version;
        return true;
    }
    // "help" as the first command: "help read" sets the topic read, more than one word after it is
    // an error.
    if (!rest.empty() && rest[0] == "help") {
        if (rest.size() > 2) {
            error = "help: expected help [COMMAND]";
            return false;
        }
        plan.request = Plan::Request::help;
        plan.help_topic = rest.size() == 2 ? rest[1] : "";
        return true;
    }
    if (rest.empty()) {
        error = "no command given (see zev --help)";
        return false;
    }
    std::vector<std::string> segment;
    // i runs one past the end so the last segment is added too: "read 3 -- read 4" gives the
    // segments [read 3] and [read 4].
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == "--") {
            if (!add_segment(segment, plan, error)) {
                return false;
            }
            segment.clear();
        } else {
            segment.push_back(rest[i]);
        }
    }
    // add_segment pushes one command per plain segment, so an empty plan comes from a script with
    // no command.
    if (plan.commands.empty()) {
        error = "the script has no command";
        return false;
    }
    return true;
}

} // namespace zev_tool
