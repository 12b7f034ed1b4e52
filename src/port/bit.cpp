// zuzovEraVeBit: sets or clears one output bit. The unit has no single-bit
// command, so the output word is read back, changed and written again.
#include "port_frame.h"

#include "../link/text.h"
#include "../link/unit_table.h"

#include <zuzovEraVe.h>

using namespace zev;

namespace {

constexpr ExchangeKind kBitWrite = kOutputAck;

} // namespace

ZEV_API int ZEV_CALL zuzovEraVeBit(zev_ulong unit, zev_ulong bit, int on) {
    if (unit >= kUnitCount) {
        return 0;
    }
    const auto u = static_cast<uint32_t>(unit);
    if (bit > 15) {
        note_refused(u);
        return 0;
    }
    // Both exchanges under the unit's lock: no other caller's change can
    // fall between the read-back and the write.
    const UnitGuard guard(u);
    const Link link = table_link(u);
    if (!link.is_open()) {
        table_note(u, Reason::not_open);
        return 0;
    }
    char buf[kCommandMax]; // each command, then its reply
    uint32_t length = format_command(buf, u, "O", 0, 0);
    uint32_t word = 0;
    Outcome outcome = run_exchange(link, buf, length, kBitReadback, buf, sizeof buf, &word);
    if (outcome == Outcome::ok) {
        const uint32_t mask = 1u << bit;
        word = on != 0 ? (word | mask) : (word & ~mask);
        // Written even when unchanged: the unit gets the word it was read as.
        length = format_command(buf, u, "O", 4, word);
        uint32_t unused = 0;
        outcome = run_exchange(link, buf, length, kBitWrite, buf, sizeof buf, &unused);
    }
    if (outcome != Outcome::ok) {
        table_note(u, reason_of(outcome));
        return 0;
    }
    return 1;
}
