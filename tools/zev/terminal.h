// The terminal and the clock: whether a stream is a terminal, ANSI
// sequences on Windows consoles, Ctrl-C, sleeping and elapsed time.
#ifndef ZEV_TOOL_TERMINAL_H
#define ZEV_TOOL_TERMINAL_H

#include <cstdint>
#include <cstdio>

namespace zev_tool {

bool is_terminal(std::FILE* stream);

// The width in columns of the terminal `stream` writes to; 0 when unknown.
int terminal_columns(std::FILE* stream);

// Lets a Windows console interpret ANSI cursor sequences; nothing elsewhere.
void enable_ansi();

// From now on Ctrl-C (SIGINT) only sets a flag that interrupted() reports.
void catch_interrupts();
bool interrupted();

// Sleeps `ms` milliseconds, or less when Ctrl-C is pressed meanwhile.
void sleep_ms(uint32_t ms);

// Milliseconds since the program started.
double elapsed_ms();

} // namespace zev_tool

#endif
