// zuzovEraVe.hpp - a C++17 view of the port functions of zuzovEraVe.h.
//
// zev::Unit owns one open unit: it opens it, drives it and closes it when it
// goes out of scope. It is move-only, so exactly one object closes a unit.
// Header-only; link the library as for zuzovEraVe.h.
//
//     if (auto unit = zev::Unit::open(3)) {
//         unit->dir(0x00FF);
//         unit->write(0x0012);
//         if (auto word = unit->read()) { use(*word); }
//     }   // closed here
//
// Every call has the library's rules: a refused argument sends nothing, a
// call never waits longer than its bound (see zuzovEraVe.h), and calls on
// one unit from several threads are served in arrival order. Reads return
// std::nullopt on failure; the other calls return false. After close(), or
// on an object moved from, every call fails without reaching the library.
#ifndef ZUZOVERAVE_HPP
#define ZUZOVERAVE_HPP

#include "zuzovEraVe.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace zev {

class Unit {
  public:
    /// Finds the unit that reports `number` and opens it; nullopt when no
    /// attached unit reports it (or number >= 256).
    static std::optional<Unit> open(uint32_t number) {
        if (zuzovEraVeOpen(number) == 0) {
            return std::nullopt;
        }
        return Unit(number);
    }

    Unit(Unit&& other) noexcept
        : number_(other.number_), open_(std::exchange(other.open_, false)) {}
    Unit& operator=(Unit&& other) noexcept {
        if (this != &other) {
            close();
            number_ = other.number_;
            open_ = std::exchange(other.open_, false);
        }
        return *this;
    }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    /// Closes the unit unless it was closed or moved from.
    ~Unit() { close(); }

    /// The unit number.
    uint32_t number() const { return number_; }

    /// Sets the direction word (1: output); all digits are sent.
    bool dir(uint32_t word) { return open_ && ok(zuzovEraVeDir(number_, word)); }
    /// Sets the direction high byte (0..255).
    bool dir_high(uint32_t byte) { return open_ && ok(zuzovEraVeDirH(number_, byte)); }
    /// Sets the direction low byte (0..255).
    bool dir_low(uint32_t byte) { return open_ && ok(zuzovEraVeDirL(number_, byte)); }

    /// Writes the output word; all digits are sent.
    bool write(uint32_t word) { return open_ && ok(zuzovEraVeWrite(number_, word)); }
    /// Writes the output high byte (0..255).
    bool write_high(uint32_t byte) { return open_ && ok(zuzovEraVeWriteH(number_, byte)); }
    /// Writes the output low byte (0..255).
    bool write_low(uint32_t byte) { return open_ && ok(zuzovEraVeWriteL(number_, byte)); }

    /// Reads the input word.
    std::optional<uint32_t> read() { return get(zuzovEraVeRead); }
    /// Reads bits 8..15 of the input word, as 0..255.
    std::optional<uint32_t> read_high() { return get(zuzovEraVeReadH); }
    /// Reads bits 0..7 of the input word, as 0..255.
    std::optional<uint32_t> read_low() { return get(zuzovEraVeReadL); }
    /// Reads the output word back from the unit.
    std::optional<uint32_t> readback() { return get(zuzovEraVeReadback); }
    /// Asks the unit for the number it reports.
    std::optional<uint32_t> unit_id() { return get(zuzovEraVeUnitID); }

    /// Sets or clears output bit `bit` (0..15), leaving the others.
    bool bit(uint32_t bit, bool on) { return open_ && ok(zuzovEraVeBit(number_, bit, on ? 1 : 0)); }

    /// Closes the unit now and returns the library's result; later calls
    /// on this object fail, and the destructor does nothing more.
    bool close() {
        if (!open_) {
            return false;
        }
        open_ = false;
        return ok(zuzovEraVeClose(number_));
    }

  private:
    explicit Unit(uint32_t number) : number_(number), open_(true) {}

    static bool ok(int result) { return result != 0; }

    std::optional<uint32_t> get(int(ZEV_CALL* read_fn)(zev_ulong, zev_ulong*)) {
        zev_ulong value = 0;
        if (!open_ || read_fn(number_, &value) == 0) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(value);
    }

    uint32_t number_;
    bool open_;
};

} // namespace zev

#endif // ZUZOVERAVE_HPP
