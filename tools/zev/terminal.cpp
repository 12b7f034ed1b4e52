/*
 * Wraps the platform calls for terminals, console modes, SIGINT, sleeping and time, choosing the
 * Windows or POSIX call at compile time. The SIGINT handler only sets a flag, which interrupted()
 * reads and sleep_ms() checks between short slices.
 */
#include "terminal.h"

#include <chrono>
#include <csignal>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#endif

namespace zev_tool {

namespace {

// volatile std::sig_atomic_t is the type a signal handler may portably write.
volatile std::sig_atomic_t g_interrupted = 0;

// Initialised during static initialisation, before main runs, so elapsed_ms() counts from about
// the program's start.
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
}

void pause_ms(uint32_t ms) {
#if defined(_WIN32)
    Sleep(ms);
#else
    timespec t{};
    t.tv_sec = static_cast<time_t>(ms / 1000);
    // Example: 1500 ms gives 1 s and 500000000 ns.
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&t, nullptr);
#endif
}

} // namespace

bool is_terminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int terminal_columns(std::FILE* stream) {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!GetConsoleScreenBufferInfo(handle, &info)) {
        return 0;
    }
    // The width of the visible window, not of the screen buffer, which can be wider.
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    // A stream that is not a terminal fails the ioctl and gives 0.
    return size.ws_col;
#endif
}

void enable_ansi() {
#if defined(_WIN32)
    const DWORD streams[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : streams) {
        HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        if (GetConsoleMode(handle, &mode)) {
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }
#endif
}

void catch_interrupts() {
    // Only SIGINT is caught; other signals keep their default action.
    std::signal(SIGINT, on_interrupt);
}

bool interrupted() {
    return g_interrupted != 0;
}

void sleep_ms(uint32_t ms) {
    // In slices, so that Ctrl-C ends a long sleep at once.
    constexpr uint32_t kSlice = 20;
    while (ms > 0 && !interrupted()) {
        // Example: 45 ms sleeps 20, 20, then 5, so Ctrl-C is noticed within at most 20 ms.
        const uint32_t step = ms < kSlice ? ms : kSlice;
        pause_ms(step);
        ms -= step;
    }
}

double elapsed_ms() {
    const auto d = std::chrono::steady_clock::now() - g_start;
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace zev_tool
