/*
 * Holds the fixed table of commands and the table of per-command options, with lookups over both.
 * Each command row gives its kind, the name typed, the letters of its positional arguments that
 * the parser checks, a usage line, a one-line summary, an optional longer help text and a last
 * name shared by related rows, so dir-high and dir-low carry "dir". Each option row names the
 * command kind it belongs to, its lowest and highest value and the Command field that receives it.
 * Every lookup is a linear search returning the first match, or nullptr when none matches.
 */
#include "command_table.h"

#include <iterator>

namespace zev_tool {

namespace {

// Argument letters as cli.cpp reads them: u unit, w word, b byte, i bit, c channel, v on/off
// switch, f file; 'c' is dropped for a library without channels. scan, serve and help have no
// letters: scan takes only options, serve keeps its words for its own parser and help is answered
// before commands are parsed. Each Kind appears in exactly one row.
constexpr CommandInfo kCommands[] = {
    {Kind::open, "open", "u", "UNIT", "open the unit (zuzovEraVeOpen)",
     "Finds the unit that reports this number and keeps its link for the rest of\n"
     "the run. Every other command opens its unit itself when needed; all that a\n"
     "run opened is closed at its end.\n",
     "open"},
    {Kind::close, "close", "u", "UNIT", "close the unit (zuzovEraVeClose)",
     "Closes the unit's link without sending anything to it.\n", "close"},
    {Kind::dir, "dir", "uw", "UNIT WORD", "set the direction word (zuzovEraVeDir)",
     "WORD is 0..0xFFFF (--raw: up to 0xFFFFFFFF, every digit is sent); BYTE is\n"
     "0..255 and sets bits 8..15 (dir-high) or 0..7 (dir-low).\n",
     "dir"},
    {Kind::dir_high, "dir-high", "ub", "UNIT BYTE", "set the direction high or low byte", nullptr,
     "dir"},
    {Kind::dir_low, "dir-low", "ub", "UNIT BYTE", "set the direction low byte", nullptr, "dir"},
    {Kind::write, "write", "uw", "UNIT WORD", "write the output word (zuzovEraVeWrite)",
     "WORD is 0..0xFFFF (--raw: up to 0xFFFFFFFF, every digit is sent); BYTE is\n"
     "0..255 and sets bits 8..15 (write-high) or 0..7 (write-low).\n",
     "write"},
    {Kind::write_high, "write-high", "ub", "UNIT BYTE", "write the output high or low byte",
     nullptr, "write"},
    {Kind::write_low, "write-low", "ub", "UNIT BYTE", "write the output low byte", nullptr,
     "write"},
    {Kind::read, "read", "u", "UNIT", "read the input word (zuzovEraVeRead)",
     "read-high gives bits 8..15 and read-low bits 0..7 of the input word, as\n"
     "0..255.\n",
     "read"},
    {Kind::read_high, "read-high", "u", "UNIT", "read the input high or low byte", nullptr, "read"},
    {Kind::read_low, "read-low", "u", "UNIT", "read the input low byte", nullptr, "read"},
    {Kind::readback, "readback", "u", "UNIT", "read the output word back (zuzovEraVeReadback)",
     nullptr, "readback"},
    {Kind::unitid, "unitid", "u", "UNIT", "ask the unit for its number (zuzovEraVeUnitID)", nullptr,
     "unitid"},
    {Kind::bit, "bit", "uiv", "UNIT BIT on|off", "set or clear one output bit (zuzovEraVeBit)",
     "BIT is 0..15; the value is on, off, 1 or 0. The library reads the output\n"
     "word back and writes it again with that bit changed.\n",
     "bit"},
    {Kind::plugin_open, "plugin-open", "u", "UNIT", "open as a host does (<Library>_Device_Open)",
     "Opens the unit and sets its direction word, as a host program's plug-in\n"
     "call does. The unit must not be open in this run already.\n",
     "plugin-open"},
    {Kind::plugin_out, "plugin-out", "ucv", "UNIT CH 0|1", "set or clear a channel (<Library>_Out)",
     "Sets (1, on) or clears (0, off) the output bit of channel CH; the library\n"
     "maps channels to bits. ZUVIVID takes no channel: plugin-out UNIT 0|1. --raw\n"
     "passes any unit and channel 0..255 on to the library.\n",
     "plugin-out"},
    {Kind::plugin_in, "plugin-in", "uc", "UNIT CH", "read a channel back (<Library>_In)",
     "Reads channel CH of the output word back, as 0 or 1. ZUVIVID takes no\n"
     "channel: plugin-in UNIT. --raw passes any unit and channel 0..255.\n",
     "plugin-in"},
    {Kind::plugin_close, "plugin-close", "u", "UNIT",
     "close as a host does (<Library>_Device_Close)", nullptr, "plugin-close"},
    {Kind::scan, "scan", "", "[--from A] [--to B]", "list every device and its unit",
     "Looks at every attached device once, in the order the library tries them:\n"
     "each unit device is opened, asked for its number once and closed again.\n"
     "Prints a line per device as soon as it has been probed, piped or not: where\n"
     "it is attached (tty path, or D2XX index, serial number and location) and the\n"
     "unit number, or why there is none (not a unit, busy, not permitted, no\n"
     "answer). Units numbered outside A..B (default 0..255) are left out. Units\n"
     "this run holds open show as busy. With --json one object per device.\n",
     "scan"},
    {Kind::watch, "watch", "u", "UNIT [--interval MS] [--count N]",
     "show the input and output bits until Ctrl-C",
     "Reads both words every MS milliseconds (default 200). On a terminal they\n"
     "are shown as two rows of sixteen bits, redrawn in place; otherwise one line\n"
     "is printed for the first state and for each change. --count N stops after N\n"
     "samples. Ctrl-C ends the watch with exit status 0.\n",
     "watch"},
    {Kind::bench, "bench", "u", "UNIT [--count N]", "time each kind of call",
     "Calls read, readback, write, dir, unitid and bit N times each (default 100)\n"
     "and prints the shortest, median and longest call and calls per second.\n"
     "write sends the output word read back at the start and bit sets bit 0 to\n"
     "its current state, so outputs do not change; dir writes the direction word\n"
     "0x0000.\n",
     "bench"},
    {Kind::serve, "serve", "", "[--units LIST] [OPTIONS]",
     "serve units over Modbus TCP and HTTP until stopped (Linux)",
     "Serves the units in LIST (e.g. 3,7; default every unit that answers) until\n"
     "SIGTERM or Ctrl-C, then closes them. One poller per unit reads its input\n"
     "word every --interval MS (default 50) for all clients; changes run one at a\n"
     "time per unit. Listens on 127.0.0.1 unless --listen ADDR.\n"
     "  --modbus-port N    Modbus TCP port (default 1502, 0: a free one); --no-modbus\n"
     "  --modbus-write L   units Modbus clients may change (default none)\n"
     "  --http-port N      HTTP port: JSON API and front panel at / (default 8502,\n"
     "                     0: a free one); --no-http\n"
     "  --token-file F     the bearer token HTTP writes need (default: a new one,\n"
     "                     printed once); required for a non-loopback --listen\n"
     "  --read-only        no writes over HTTP\n"
     "  --rate N           requests a second on one connection (default 100)\n"
     "Modbus unit id N (0..247) is unit N: coils 0-15 output bits, discrete inputs\n"
     "0-15 input bits, input registers 0 input word and 1 unit number, holding\n"
     "registers 0 output word and 1 direction word; unit id 255 reaches every unit,\n"
     "unit U's bits at U*16+bit and registers at U*2+register. The manual has the\n"
     "API and the limits.\n",
     "serve"},
    {Kind::run, "run", "f", "FILE|-", "run the commands of a script (-: standard input)",
     "One command a line, as on the command line without \"zev\"; # starts a\n"
     "comment, blank lines are skipped. The whole script is checked before the\n"
     "first command runs; units stay open from one line to the next.\n",
     "run"},
    {Kind::help, "help", "", "[COMMAND]", "show this help, or a command's", nullptr, "help"},
};

// Two rows share "--count"; find_command_option tells them apart by kind, so watch allows up to
// 0xFFFFFFFF samples and bench up to 1000000 calls. A lowest of 1 refuses a zero interval or
// count, so watch's unlimited count of 0 comes only from leaving --count out.
constexpr CommandOption kCommandOptions[] = {
    {Kind::scan, "--from", 0, 255, CommandOption::Field::from},
    {Kind::scan, "--to", 0, 255, CommandOption::Field::to},
    {Kind::watch, "--interval", 1, 3600000, CommandOption::Field::interval_ms},
    {Kind::watch, "--count", 1, 0xFFFFFFFFu, CommandOption::Field::count},
    {Kind::bench, "--count", 1, 1000000, CommandOption::Field::count},
};

} // namespace

// Exact, case-sensitive match on the typed name: "Read" finds nothing.
const CommandInfo* find_command(const std::string& name) {
    for (const CommandInfo& info : kCommands) {
        if (name == info.name) {
            return &info;
        }
    }
    return nullptr;
}

// Each Kind has one row, so the first match is the only one; nullptr only for a value outside the
// enum's listed kinds.
const CommandInfo* command_info(Kind kind) {
    for (const CommandInfo& info : kCommands) {
        if (info.kind == kind) {
            return &info;
        }
    }
    return nullptr;
}

// A half-open range over the command rows for callers outside this file, such as is_command_option
// in cli.cpp.
const CommandInfo* commands_begin() {
    return std::begin(kCommands);
}
const CommandInfo* commands_end() {
    return std::end(kCommands);
}

// Both kind and name must match: "--count" with Kind::bench returns the bench row with its ceiling
// of 1000000, and "--from" with Kind::watch returns nullptr.
const CommandOption* find_command_option(Kind kind, const std::string& name) {
    for (const CommandOption& option : kCommandOptions) {
        if (option.kind == kind && name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace zev_tool
