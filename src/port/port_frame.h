// The frame every port operation runs: check the unit and its slot, write
// the command into a call-local buffer, run one exchange on the unit's link.
// Inline, so that each port function gets it with its own command letters
// and argument width known to the compiler.
#ifndef ZEV_PORT_PORT_FRAME_H
#define ZEV_PORT_PORT_FRAME_H

#include "../link/exchange.h"
#include "../link/text.h"
#include "../link/unit_table.h"

#include <zuzovEraVe.h>

#include <stdint.h>

// Always inlined: the compiler's own choice differs between builds (with
// and without exception tables), and a shared copy would format the command
// from run-time arguments.
#define ZEV_FRAME inline __attribute__((always_inline))

namespace zev {

// Looks the unit's link up and runs the command's exchange, all under the
// unit's lock; a failure leaves its reason for the unit. `unit` is below
// 256. Returns 1 or 0.
ZEV_FRAME int exchange_on_unit(uint32_t unit, const char* letters, uint32_t digits, uint32_t arg,
                               const ExchangeKind& kind, uint32_t* value) {
    const UnitGuard guard(unit);
    const Link link = table_link(unit);
    if (!link.is_open()) {
        table_note(unit, Reason::not_open);
        return 0;
    }
    char buf[kCommandMax]; // the command, then its reply
    const uint32_t length = format_command(buf, unit, letters, digits, arg);
    const Outcome outcome = run_exchange(link, buf, length, kind, buf, sizeof buf, value);
    if (outcome != Outcome::ok) {
        table_note(unit, reason_of(outcome));
        return 0;
    }
    return 1;
}

// A command with an argument of `digits` minimum hex digits; `byte_arg`
// refuses values above 255 before anything is sent. Returns 1 or 0.
ZEV_FRAME int port_command(uint32_t unit, const char* letters, uint32_t digits, uint32_t arg,
                           bool byte_arg, const ExchangeKind& kind) {
    if (unit >= kUnitCount) {
        return 0;
    }
    if (byte_arg && arg > 255) {
        note_refused(unit);
        return 0;
    }
    uint32_t unused = 0;
    return exchange_on_unit(unit, letters, digits, arg, kind, &unused);
}

// A command without argument whose data reply is stored in *value.
// Returns 1 or 0; a null `value` is refused, and *value is written only on
// success.
ZEV_FRAME int port_query(uint32_t unit, const char* letters, const ExchangeKind& kind,
                         zev_ulong* value) {
    if (unit >= kUnitCount) {
        return 0;
    }
    if (value == nullptr) {
        note_refused(unit);
        return 0;
    }
    uint32_t number = 0;
    if (exchange_on_unit(unit, letters, 0, 0, kind, &number) == 0) {
        return 0;
    }
    *value = number;
    return 1;
}

} // namespace zev

#endif
