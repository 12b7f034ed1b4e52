/* The console output and exit of the freestanding Windows test hosts
   written in C (c_host.c, release/consumer_win.c): the KERNEL32 functions,
   declared here because the build has no Windows SDK, and say(), which
   writes a NUL-terminated text to standard output. C and C++. */
#ifndef ZEV_TESTS_WIN_CONSOLE_H
#define ZEV_TESTS_WIN_CONSOLE_H

#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long len,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
#ifdef __cplusplus
}
#endif

static void say(const char* text) {
    unsigned long len = 0;
    unsigned long written = 0;
    while (text[len] != '\0') {
        ++len;
    }
    WriteFile(GetStdHandle((unsigned long)-11), text, len, &written, 0);
}

#endif
