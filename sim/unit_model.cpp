// The simulated unit's answers (unit_model.h).
#include "unit_model.h"

namespace sim {

namespace {

const char kHex[] = "0123456789ABCDEF";

bool starts(const char* s, uint32_t n, const char* prefix) {
    uint32_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= n || s[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Writes v in upper-case hex, at least min_digits digits (zeros in front),
// at out; returns the digits written (at most 8).
uint32_t put_hex(char* out, uint32_t v, uint32_t min_digits) {
    char digits[8];
    uint32_t n = 0;
    do {
        digits[n++] = kHex[v & 0xF];
        v >>= 4;
    } while (v != 0);
    uint32_t len = 0;
    for (uint32_t i = n; i < min_digits; ++i) {
        out[len++] = '0';
    }
    while (n > 0) {
        out[len++] = digits[--n];
    }
    return len;
}

// Reads n (1..8) upper-case hex digits, the only ones the unit accepts, as
// the protocol writes them. False on anything else.
bool parse_hex(const char* s, uint32_t n, uint32_t* value) {
    if (n == 0 || n > 8) {
        return false;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = s[i];
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        v = (v << 4) | d;
    }
    *value = v;
    return true;
}

} // namespace

// "AAU/" asks the unit's number (AA = FF: any unit answers), "AAI/" and
// "AAO/" read the input and output words, "AAD<hex>/" and "AAO<hex>/" set
// the direction and output words, "AADH<hex>/", "AADL<hex>/", "AAOH<hex>/"
// and "AAOL<hex>/" set their high or low byte.
bool unit_answer(Unit& unit, const char* cmd, uint32_t n, char* reply, uint32_t* reply_len) {
    *reply_len = 0;
    uint32_t address = 0;
    if (n < 4 || cmd[n - 1] != '/' || !parse_hex(cmd, 2, &address)) {
        return false;
    }
    const char* body = cmd + 2;
    const uint32_t len = n - 3;
    uint32_t out = 0;
    if (len == 1 && body[0] == 'U' && (address == 0xFF || address == unit.number)) {
        out = put_hex(reply, unit.number, 2);
        reply[out++] = '/';
        *reply_len = out;
        return true;
    }
    if (address != unit.number) {
        return false;
    }
    if (len == 1 && (body[0] == 'I' || body[0] == 'O')) {
        out = put_hex(reply, (body[0] == 'I' ? unit.input : unit.output) & 0xFFFFu, 4);
        reply[out++] = '/';
        *reply_len = out;
        return true;
    }
    uint32_t v = 0;
    const bool high = starts(body, len, "DH") || starts(body, len, "OH");
    const bool low = starts(body, len, "DL") || starts(body, len, "OL");
    const uint32_t skip = (high || low) ? 2 : 1;
    if ((body[0] != 'D' && body[0] != 'O') || !parse_hex(body + skip, len - skip, &v)) {
        return false;
    }
    uint32_t& word = body[0] == 'D' ? unit.direction : unit.output;
    if (high) {
        word = (word & 0x00FFu) | ((v & 0xFFu) << 8);
    } else if (low) {
        word = (word & 0xFF00u) | (v & 0xFFu);
    } else {
        word = v & 0xFFFFu;
    }
    reply[out++] = kUnitAck;
    *reply_len = out;
    return true;
}

void spoil_reply(char* reply, uint32_t* len, int32_t cut, bool garble) {
    if (cut >= 0 && *len > static_cast<uint32_t>(cut)) {
        *len = static_cast<uint32_t>(cut);
    }
    if (garble) {
        for (uint32_t i = 0; i < *len; ++i) {
            reply[i] = kUnitGarbage;
        }
    }
}

} // namespace sim
