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
//     } else {
//         std::puts(zev::last_error());   // "open on unit 3 failed"
//     }   // closed here
//
// Every call has the library's rules: a call never waits longer than its
// bound (see zuzovEraVe.h), and calls on one unit from several threads are
// served in arrival order. Reads return std::nullopt on failure; the other
// calls return false. After close(), or on an object moved from, every call
// fails without reaching the library.
//
// Arguments are checked before anything reaches the library, so that the
// library never gets a value the caller did not give:
// - at compile time: numbers are integers; bool, floating-point, character
//   and enumeration types do not compile (bit()'s switch is a bool, or an
//   integer 0 or 1);
// - at run time: unit 0..255, word 0..0xFFFF (dir(word, zev::raw) and
//   write(word, zev::raw): 0..0xFFFFFFFF, every digit sent), byte 0..255,
//   bit 0..15. A value out of its range, negative ones included, fails the
//   call without sending anything.
// zev::last_error() then describes the calling thread's last failed call,
// such as "write: word 65536 (0x10000) is out of range 0..0xFFFF".
#ifndef ZUZOVERAVE_HPP
#define ZUZOVERAVE_HPP

#include "zuzovEraVe.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>

namespace zev {

/// Asks dir() and write() for the library's whole 32-bit range of words.
struct raw_t {
    explicit constexpr raw_t() = default;
};
inline constexpr raw_t raw{};

namespace detail {

// The types a numeric argument may have: integers, but not bool or the
// character types.
template <class T>
inline constexpr bool is_number_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T> using number_t = std::enable_if_t<is_number_v<T>, bool>;
template <class T> using not_number_t = std::enable_if_t<!is_number_v<T>, bool>;
// bit()'s switch: a bool, or an integer that must be 0 or 1.
template <class T>
using switch_t = std::enable_if_t<is_number_v<T> || std::is_same_v<T, bool>, bool>;
template <class T>
using not_switch_t = std::enable_if_t<!(is_number_v<T> || std::is_same_v<T, bool>), bool>;

inline constexpr std::uint64_t kWordMax = 0xFFFF;
inline constexpr std::uint64_t kRawWordMax = 0xFFFFFFFF;

// The calling thread's description of its last failed call.
inline thread_local char last_error[192] = "";

template <class... Args> void set_error(const char* format, Args... args) {
    std::snprintf(last_error, sizeof last_error, format, args...);
}

// Whether `value` lies within 0..highest; when not, records why, naming the
// call, the argument, its value and the range.
template <class T>
bool in_range(const char* call, const char* name, T value, std::uint64_t highest, bool hex) {
    if constexpr (std::is_signed_v<T>) {
        if (value < 0) {
            set_error(hex ? "%s: %s %lld is out of range 0..0x%llX"
                          : "%s: %s %lld is out of range 0..%llu",
                      call, name, static_cast<long long>(value),
                      static_cast<unsigned long long>(highest));
            return false;
        }
    }
    const auto number = static_cast<unsigned long long>(value);
    if (number <= highest) {
        return true;
    }
    if (hex) {
        set_error("%s: %s %llu (0x%llX) is out of range 0..0x%llX%s", call, name, number, number,
                  static_cast<unsigned long long>(highest),
                  highest == kWordMax && number <= kRawWordMax
                      ? " (zev::raw sends up to 0xFFFFFFFF)"
                      : "");
    } else {
        set_error("%s: %s %llu is out of range 0..%llu", call, name, number,
                  static_cast<unsigned long long>(highest));
    }
    return false;
}

} // namespace detail

/// What the calling thread's last failed call of zev::Unit failed on: a
/// refused argument (named, with its value and range), a closed unit, or
/// the library's failure. Empty before any failure.
inline const char* last_error() noexcept {
    return detail::last_error;
}

class Unit {
  public:
    /// Finds the unit that reports `number` (0..255) and opens it; nullopt
    /// when no attached unit reports it or `number` is out of range.
    template <class T, detail::number_t<T> = true> static std::optional<Unit> open(T number) {
        if (!detail::in_range("open", "unit", number, 255, false)) {
            return std::nullopt;
        }
        const auto unit = static_cast<std::uint32_t>(number);
        if (!ok("open", unit, zuzovEraVeOpen(unit))) {
            return std::nullopt;
        }
        return Unit(unit);
    }
    template <class T, detail::not_number_t<T> = true>
    static std::optional<Unit> open(T number) = delete;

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
    std::uint32_t number() const { return number_; }

    /// Sets the direction word (1: output), 0..0xFFFF.
    template <class T, detail::number_t<T> = true> bool dir(T word) {
        return send("dir", zuzovEraVeDir, "word", word, detail::kWordMax, true);
    }
    /// The same for any word up to 0xFFFFFFFF; all digits are sent.
    template <class T, detail::number_t<T> = true> bool dir(T word, raw_t) {
        return send("dir", zuzovEraVeDir, "word", word, detail::kRawWordMax, true);
    }
    /// Sets the direction high byte (0..255).
    template <class T, detail::number_t<T> = true> bool dir_high(T byte) {
        return send("dir_high", zuzovEraVeDirH, "byte", byte, 255, false);
    }
    /// Sets the direction low byte (0..255).
    template <class T, detail::number_t<T> = true> bool dir_low(T byte) {
        return send("dir_low", zuzovEraVeDirL, "byte", byte, 255, false);
    }

    /// Writes the output word, 0..0xFFFF.
    template <class T, detail::number_t<T> = true> bool write(T word) {
        return send("write", zuzovEraVeWrite, "word", word, detail::kWordMax, true);
    }
    /// The same for any word up to 0xFFFFFFFF; all digits are sent.
    template <class T, detail::number_t<T> = true> bool write(T word, raw_t) {
        return send("write", zuzovEraVeWrite, "word", word, detail::kRawWordMax, true);
    }
    /// Writes the output high byte (0..255).
    template <class T, detail::number_t<T> = true> bool write_high(T byte) {
        return send("write_high", zuzovEraVeWriteH, "byte", byte, 255, false);
    }
    /// Writes the output low byte (0..255).
    template <class T, detail::number_t<T> = true> bool write_low(T byte) {
        return send("write_low", zuzovEraVeWriteL, "byte", byte, 255, false);
    }

    // Anything but an integer for a word or a byte does not compile.
    template <class T, detail::not_number_t<T> = true> bool dir(T) = delete;
    template <class T, detail::not_number_t<T> = true> bool dir(T, raw_t) = delete;
    template <class T, detail::not_number_t<T> = true> bool dir_high(T) = delete;
    template <class T, detail::not_number_t<T> = true> bool dir_low(T) = delete;
    template <class T, detail::not_number_t<T> = true> bool write(T) = delete;
    template <class T, detail::not_number_t<T> = true> bool write(T, raw_t) = delete;
    template <class T, detail::not_number_t<T> = true> bool write_high(T) = delete;
    template <class T, detail::not_number_t<T> = true> bool write_low(T) = delete;

    /// Reads the input word.
    std::optional<std::uint32_t> read() { return get("read", zuzovEraVeRead); }
    /// Reads bits 8..15 of the input word, as 0..255.
    std::optional<std::uint32_t> read_high() { return get("read_high", zuzovEraVeReadH); }
    /// Reads bits 0..7 of the input word, as 0..255.
    std::optional<std::uint32_t> read_low() { return get("read_low", zuzovEraVeReadL); }
    /// Reads the output word back from the unit.
    std::optional<std::uint32_t> readback() { return get("readback", zuzovEraVeReadback); }
    /// Asks the unit for the number it reports.
    std::optional<std::uint32_t> unit_id() { return get("unit_id", zuzovEraVeUnitID); }

    /// Sets (on true or 1) or clears (on false or 0) output bit `bit`
    /// (0..15), leaving the others.
    template <class B, class S, detail::number_t<B> = true, detail::switch_t<S> = true>
    bool bit(B bit, S on) {
        if (!detail::in_range("bit", "bit", bit, 15, false)) {
            return false;
        }
        if constexpr (!std::is_same_v<S, bool>) {
            if (!detail::in_range("bit", "on", on, 1, false)) {
                return false;
            }
        }
        return is_open("bit") &&
               ok("bit", number_,
                  zuzovEraVeBit(number_, static_cast<zev_ulong>(bit), on != 0 ? 1 : 0));
    }
    template <class B, class S, detail::not_number_t<B> = true> bool bit(B, S) = delete;
    template <class B, class S, detail::number_t<B> = true, detail::not_switch_t<S> = true>
    bool bit(B, S) = delete;

    /// Closes the unit now and returns the library's result; later calls
    /// on this object fail, and the destructor does nothing more.
    bool close() {
        if (!open_) {
            return false;
        }
        open_ = false;
        return ok("close", number_, zuzovEraVeClose(number_));
    }

  private:
    explicit Unit(std::uint32_t number) : number_(number), open_(true) {}

    // The library's result of `call`; a failure is recorded for last_error().
    static bool ok(const char* call, std::uint32_t unit, int result) {
        if (result == 0) {
            detail::set_error("%s on unit %u failed", call, static_cast<unsigned>(unit));
            return false;
        }
        return true;
    }

    bool is_open(const char* call) const {
        if (!open_) {
            detail::set_error("%s: the unit object is closed or moved from", call);
        }
        return open_;
    }

    template <class T>
    bool send(const char* call, int(ZEV_CALL* fn)(zev_ulong, zev_ulong), const char* name, T value,
              std::uint64_t highest, bool hex) {
        return detail::in_range(call, name, value, highest, hex) && is_open(call) &&
               ok(call, number_, fn(number_, static_cast<zev_ulong>(value)));
    }

    std::optional<std::uint32_t> get(const char* call,
                                     int(ZEV_CALL* read_fn)(zev_ulong, zev_ulong*)) {
        zev_ulong value = 0;
        if (!is_open(call) || !ok(call, number_, read_fn(number_, &value))) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(value);
    }

    std::uint32_t number_;
    bool open_;
};

} // namespace zev

#endif // ZUZOVERAVE_HPP
