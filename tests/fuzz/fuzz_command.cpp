// Fuzzes the command writer against snprintf with the conversions the
// commands are defined by ("%02X", the letters, "%0<digits>X", "/"), for
// every unit, every command of the port functions and every argument.
#include <link/text.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) {
        return 0;
    }
    static const char* const kLetters[] = {"D", "DH", "DL", "O", "OH", "OL", "I", "U"};
    static const uint32_t kDigits[] = {0, 2, 4, 8};
    const uint32_t unit = data[0];
    const char* letters = kLetters[data[1] % 8u];
    const uint32_t digits = kDigits[(data[1] >> 3) % 4u];
    uint32_t arg = 0;
    std::memcpy(&arg, data + 2, sizeof arg);

    char want[32];
    const int n = digits > 0 ? std::snprintf(want, sizeof want, "%02X%s%0*X/", unit, letters,
                                             static_cast<int>(digits), arg)
                             : std::snprintf(want, sizeof want, "%02X%s/", unit, letters);
    char got[zev::kCommandMax];
    const uint32_t length = zev::format_command(got, unit, letters, digits, arg);
    if (static_cast<int>(length) != n || std::memcmp(got, want, length) != 0) {
        std::fprintf(stderr, "writer \"%.*s\", snprintf \"%s\"\n", static_cast<int>(length), got,
                     want);
        std::abort();
    }
    return 0;
}
