// Fuzzes the reply scanner against the independent model: both must agree
// on whether a number converts and on its value, for every input. The
// scanner's fast path must decline or agree with both.
#include "scan_model.h"

#include <link/text.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 24) {
        return 0;
    }
    // First byte: the width (1 to 8; the replies use 2 and 4).
    const unsigned width = 1u + data[0] % 8u;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    uint32_t got = 0x5EED;
    uint32_t want = 0x5EED;
    const bool converted =
        zev::scan_hex(text.data(), static_cast<uint32_t>(text.size()), width, &got);
    const bool expected = model_scan(text, width, &want);
    if (converted != expected || (converted && got != want) || (!converted && got != 0x5EED)) {
        std::fprintf(stderr, "width %u: scanner %d/%08X, model %d/%08X\n", width, converted, got,
                     expected, want);
        std::abort();
    }
    // The fast path: declines, or gives what the full rules give.
    uint32_t fast = 0x5EED;
    if (zev::scan_hex_digits(text.data(), static_cast<uint32_t>(text.size()), width, &fast)
            ? !converted || fast != got
            : fast != 0x5EED) {
        std::fprintf(stderr, "width %u: fast path %08X, scanner %d/%08X\n", width, fast, converted,
                     got);
        std::abort();
    }
    return 0;
}
