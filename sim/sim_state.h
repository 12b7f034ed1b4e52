// The text of the state file (ZEV_SIM_STATE) in which simulated units keep
// their words across processes: one line per unit,
//
//     3 dir=0000 out=00FF in=1A2B
//
// the unit number in decimal and the words in hex. Pure functions; sim.cpp
// does the locking and the file access.
#ifndef ZEV_SIM_SIM_STATE_H
#define ZEV_SIM_SIM_STATE_H

#include <stdint.h>

namespace sim {

struct UnitWords {
    bool present;
    uint16_t direction;
    uint16_t output;
    uint16_t input;
};

// Every unit number's words, as the file holds them.
struct StateTable {
    UnitWords units[256];
};

// The longest text format_state() writes: 256 lines of
// "255 dir=FFFF out=FFFF in=FFFF\n".
constexpr uint32_t kStateTextMax = 256 * 30;

// Reads file text into a table, in pieces of any size, so that a file of
// any length is read whole without holding it: feed() each piece in order,
// then finish(). Lines may end in CR LF; blanks may surround the fields,
// and the three words may come in any order, a missing one counting as
// 0000. A line that does not read as a unit's words (a bad number, an
// unknown or repeated field) is skipped; a later line for a unit replaces
// an earlier one. The last line needs no newline.
class StateReader {
  public:
    // Empties *out, which receives the units read.
    explicit StateReader(StateTable* out);
    void feed(const char* text, uint32_t len);
    void finish();

  private:
    // A unit's line is short once each run of blanks is one blank; a longer
    // one cannot be a unit's and is only skipped to its end.
    static constexpr uint32_t kLineMax = 64;

    void end_line();

    StateTable* out_;
    char line_[kLineMax];
    uint32_t len_ = 0;
    bool overlong_ = false;
};

// Reads `len` bytes of file text into *out (which it empties first), as
// StateReader does.
void parse_state(const char* text, uint32_t len, StateTable* out);

// Writes the present units in unit order; returns the length.
uint32_t format_state(const StateTable& table, char* out, uint32_t cap);

} // namespace sim

#endif
