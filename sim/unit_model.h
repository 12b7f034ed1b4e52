// The simulated unit: its number, its three words and its answer to one
// command of the units' ASCII protocol. Shared by the simulated driver
// (sim.cpp) and the pseudo-terminal server (sim_pty.cpp), so that both
// answer byte for byte alike. Freestanding like the rest of the simulator:
// no C or C++ runtime.
#ifndef ZEV_SIM_UNIT_MODEL_H
#define ZEV_SIM_UNIT_MODEL_H

#include <stdint.h>

namespace sim {

// The longest reply a unit gives: a word, "hhhh/".
constexpr uint32_t kUnitReplyMax = 5;
// The reply to a command that sets a word.
constexpr char kUnitAck = 'A';
// What a garbled reply is made of: no hex digit.
constexpr char kUnitGarbage = 'Z';

struct Unit {
    uint32_t number;    // 0..255, what the unit reports and is addressed by
    uint32_t direction; // the words, 16 bits each
    uint32_t output;
    uint32_t input;
};

// Answers the command of n bytes at cmd (the whole command, ending in '/'):
// writes the reply (at most kUnitReplyMax bytes) at reply, its length at
// *reply_len, and returns true; returns false and leaves *reply_len 0 when
// the unit stays silent: on anything it does not understand and on a
// command addressed to another unit. Commands that set a word change
// `unit`.
bool unit_answer(Unit& unit, const char* cmd, uint32_t n, char* reply, uint32_t* reply_len);

// The reply faults of a device, on the *len bytes at reply: the reply cut
// to its first `cut` bytes (cut < 0: left whole), then, with `garble`,
// every byte left replaced by kUnitGarbage.
void spoil_reply(char* reply, uint32_t* len, int32_t cut, bool garble);

} // namespace sim

#endif
