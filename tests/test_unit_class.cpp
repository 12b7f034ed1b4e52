// zev::Unit, the C++ view of the port functions: ownership of an open unit.
#include "sim_fixture.h"

#include <zuzovEraVe.hpp>

#include <climits>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Fixture on the simulator whose helper reports how many times the simulated device `dev` has been
// closed, the count the ownership tests hold at 0 or 1.
class UnitClass : public SimTest {
  protected:
    static uint32_t closes(int dev) {
        SimStats stats{};
        sim_stats(dev, &stats);
        return stats.closes;
    }
};

// Every call of a unit object, as success or failure.
struct Call {
    // Label printed when an entry fails.
    const char* name;
    // True on success; for the reading calls, true when a value came back.
    bool (*call)(zev::Unit&);
};
// Each entry passes arguments inside every range, so a false from it can only come from the
// object's state, never from the argument checks; the moved-from and closed-object tests expect
// every entry to fail.
const Call kCalls[] = {
    {"dir", [](zev::Unit& u) { return u.dir(1); }},
    {"dir_high", [](zev::Unit& u) { return u.dir_high(1); }},
    {"dir_low", [](zev::Unit& u) { return u.dir_low(1); }},
    {"write", [](zev::Unit& u) { return u.write(1); }},
    {"write_high", [](zev::Unit& u) { return u.write_high(1); }},
    {"write_low", [](zev::Unit& u) { return u.write_low(1); }},
    {"read", [](zev::Unit& u) { return u.read().has_value(); }},
    {"read_high", [](zev::Unit& u) { return u.read_high().has_value(); }},
    {"read_low", [](zev::Unit& u) { return u.read_low().has_value(); }},
    {"readback", [](zev::Unit& u) { return u.readback().has_value(); }},
    {"unit_id", [](zev::Unit& u) { return u.unit_id().has_value(); }},
    {"bit", [](zev::Unit& u) { return u.bit(0, true); }},
};

// With copies refused, only one object can ever close a given open unit.
static_assert(!std::is_copy_constructible_v<zev::Unit>, "a unit has one owner");
static_assert(!std::is_copy_assignable_v<zev::Unit>, "a unit has one owner");
// A move that cannot throw lets containers such as the vector in ClosesExactlyOnceAcrossMoves
// relocate units by moving them.
static_assert(std::is_nothrow_move_constructible_v<zev::Unit>, "moves never throw");

// What compiles: integers for numbers, a bool or an integer for bit()'s
// switch; bool, floating-point, character types, strings and null do not.
template <class T, class = void> struct takes_word : std::false_type {};
// Chosen only when every listed expression is well-formed for T; one call refusing T makes void_t
// fail and the primary false_type applies instead.
template <class T>
struct takes_word<T, std::void_t<decltype(std::declval<zev::Unit&>().write(std::declval<T>())),
                                 decltype(std::declval<zev::Unit&>().dir(std::declval<T>())),
                                 decltype(std::declval<zev::Unit&>().write_low(std::declval<T>())),
                                 decltype(std::declval<zev::Unit&>().dir_high(std::declval<T>())),
                                 decltype(zev::Unit::open(std::declval<T>()))>> : std::true_type {};
template <class T, class = void> struct takes_raw_word : std::false_type {};
// Same test for the overload that takes the zev::raw tag.
template <class T>
struct takes_raw_word<
    T, std::void_t<decltype(std::declval<zev::Unit&>().write(std::declval<T>(), zev::raw))>>
    : std::true_type {};
template <class B, class S, class = void> struct takes_bit : std::false_type {};
// True when bit() accepts a bit index of type B together with a switch of type S.
template <class B, class S>
struct takes_bit<
    B, S,
    std::void_t<decltype(std::declval<zev::Unit&>().bit(std::declval<B>(), std::declval<S>()))>>
    : std::true_type {};

// Wide and signed integers must compile too; their values are checked at run time, as the kBad
// table shows.
static_assert(takes_word<int>::value && takes_word<unsigned char>::value &&
                  takes_word<uint64_t>::value && takes_word<long long>::value,
              "integers are numbers");
// bool and char are integral types, yet they must be turned away here.
static_assert(!takes_word<bool>::value && !takes_word<double>::value && !takes_word<float>::value &&
                  !takes_word<char>::value && !takes_word<const char*>::value &&
                  !takes_word<std::nullptr_t>::value && !takes_word<std::string>::value,
              "bool, floating-point, characters, strings and null are not");
static_assert(takes_raw_word<uint32_t>::value && !takes_raw_word<bool>::value &&
                  !takes_raw_word<double>::value,
              "raw words are integers too");
static_assert(takes_bit<int, bool>::value && takes_bit<unsigned, int>::value,
              "a switch is a bool or an integer");
// A bool is refused as the bit index even though it is accepted as the switch.
static_assert(!takes_bit<int, const char*>::value && !takes_bit<int, double>::value &&
                  !takes_bit<bool, bool>::value && !takes_bit<double, bool>::value &&
                  !takes_bit<int, std::nullptr_t>::value,
              "bit(3, \"off\") and bit(true, true) do not compile");

// The call order is traced byte for byte: 0x1234, then high byte AB, then low byte CD leaves
// 0xABCD as the output word that readback() reports; read_high() and read_low() each send a full
// "03I/" and keep one byte of 0x1A2B; bit(0, false) first reads the output back with "03O/", then
// writes 0xABCD with bit 0 cleared, 0xABCC.
TEST_F(UnitClass, DrivesTheUnitThroughEveryCall) {
    const int dev = add_unit(3, 0x00F0, 0x1A2B);
    auto unit = zev::Unit::open(3);
    ASSERT_TRUE(unit.has_value());
    // Clears the log so that the traffic of open() is left out of writes(dev).
    sim_clear_logs();
    EXPECT_EQ(3u, unit->number());
    EXPECT_TRUE(unit->dir(0x00FF));
    EXPECT_TRUE(unit->dir_high(0x12));
    EXPECT_TRUE(unit->dir_low(0x34));
    EXPECT_TRUE(unit->write(0x1234));
    EXPECT_TRUE(unit->write_high(0xAB));
    EXPECT_TRUE(unit->write_low(0xCD));
    EXPECT_EQ(std::optional<uint32_t>(0x1A2B), unit->read());
    EXPECT_EQ(std::optional<uint32_t>(0x1A), unit->read_high());
    EXPECT_EQ(std::optional<uint32_t>(0x2B), unit->read_low());
    EXPECT_EQ(std::optional<uint32_t>(0xABCD), unit->readback());
    EXPECT_EQ(std::optional<uint32_t>(3), unit->unit_id());
    EXPECT_TRUE(unit->bit(0, false));
    EXPECT_EQ("03D00FF/ 03DH12/ 03DL34/ 03O1234/ 03OHAB/ 03OLCD/ 03I/ 03I/ 03I/ 03O/ 03U/ 03O/ "
              "03OABCC/",
              writes(dev));
    // Failures come back as false and nullopt, described by last_error().
    sim_set_silent(dev, 1);
    // With the device silent the read comes back empty, and last_error() names the call and the
    // unit.
    EXPECT_EQ(std::nullopt, unit->read());
    EXPECT_STREQ("read on unit 3 failed", zev::last_error());
}

// Every driver call since the reset, of every kind.
uint32_t driver_calls() {
    // Sums the counts over every call kind; the tests compare totals before and after to show that
    // nothing reached the driver.
    uint32_t total = 0;
    for (int call = 0; call < SIM_CALL_KINDS; ++call) {
        total += sim_calls(call);
    }
    return total;
}

// Values no number takes, as the types a caller may hold them in.
struct Bad {
    const char* what;
    bool (*call)(zev::Unit&);
    // Exact text expected from last_error() after the call.
    const char* error;
};
// Expected messages give a hex form only for values that are not negative, never for bytes or
// bits; the hint about zev::raw appears only when a word is refused without raw yet would fit in
// 32 bits, as 0x10000 and 1 << 20 do and 0x100000012 and -1 do not.
const Bad kBad[] = {
    {"dir(0x10000)", [](zev::Unit& u) { return u.dir(0x10000); },
     "dir: word 65536 (0x10000) is out of range 0..0xFFFF (zev::raw sends up to 0xFFFFFFFF)"},
    {"dir(-1)", [](zev::Unit& u) { return u.dir(-1); }, "dir: word -1 is out of range 0..0xFFFF"},
    {"dir(2^32 + 0x12, raw)", [](zev::Unit& u) { return u.dir(0x100000012ULL, zev::raw); },
     "dir: word 4294967314 (0x100000012) is out of range 0..0xFFFFFFFF"},
    {"dir(-1, raw)", [](zev::Unit& u) { return u.dir(-1, zev::raw); },
     "dir: word -1 is out of range 0..0xFFFFFFFF"},
    {"dir_high(256)", [](zev::Unit& u) { return u.dir_high(256); },
     "dir_high: byte 256 is out of range 0..255"},
    {"dir_low(-1)", [](zev::Unit& u) { return u.dir_low(static_cast<signed char>(-1)); },
     "dir_low: byte -1 is out of range 0..255"},
    {"write(2^32 + 0x12)", [](zev::Unit& u) { return u.write(0x100000012ULL); },
     "write: word 4294967314 (0x100000012) is out of range 0..0xFFFF"},
    {"write(-1)", [](zev::Unit& u) { return u.write(-1); },
     "write: word -1 is out of range 0..0xFFFF"},
    {"write(1 << 20)", [](zev::Unit& u) { return u.write(1 << 20); },
     "write: word 1048576 (0x100000) is out of range 0..0xFFFF (zev::raw sends up to "
     "0xFFFFFFFF)"},
    {"write(UINT64_MAX, raw)", [](zev::Unit& u) { return u.write(UINT64_MAX, zev::raw); },
     "write: word 18446744073709551615 (0xFFFFFFFFFFFFFFFF) is out of range 0..0xFFFFFFFF"},
    {"write(INT64_MIN)", [](zev::Unit& u) { return u.write(INT64_MIN); },
     "write: word -9223372036854775808 is out of range 0..0xFFFF"},
    {"write_high(0x100000000)", [](zev::Unit& u) { return u.write_high(0x100000000LL); },
     "write_high: byte 4294967296 is out of range 0..255"},
    {"write_low(261)", [](zev::Unit& u) { return u.write_low(261); },
     "write_low: byte 261 is out of range 0..255"},
    {"bit(16, true)", [](zev::Unit& u) { return u.bit(16, true); },
     "bit: bit 16 is out of range 0..15"},
    {"bit(-1, true)", [](zev::Unit& u) { return u.bit(-1, true); },
     "bit: bit -1 is out of range 0..15"},
    {"bit(2^32 + 3, true)", [](zev::Unit& u) { return u.bit(0x100000003ULL, true); },
     "bit: bit 4294967299 is out of range 0..15"},
    {"bit(3, 2)", [](zev::Unit& u) { return u.bit(3, 2); }, "bit: on 2 is out of range 0..1"},
    {"bit(3, -1)", [](zev::Unit& u) { return u.bit(3, -1); }, "bit: on -1 is out of range 0..1"},
    {"bit(3, 2^32 + 1)", [](zev::Unit& u) { return u.bit(3, 0x100000001ULL); },
     "bit: on 4294967297 is out of range 0..1"},
};

// A refused argument fails the call before anything reaches the driver,
// and last_error() names the argument, its value and its range.
TEST_F(UnitClass, RefusesArgumentsOutOfRangeBeforeAnyCall) {
    // The second unit shows that a refused call reaches no other unit either.
    const int other = add_unit(1);
    const int dev = add_unit(3);
    auto unit = zev::Unit::open(3);
    ASSERT_TRUE(unit.has_value());
    sim_clear_logs();
    const uint32_t before = driver_calls();
    for (const Bad& bad : kBad) {
        EXPECT_FALSE(bad.call(*unit)) << bad.what;
        EXPECT_STREQ(bad.error, zev::last_error()) << bad.what;
    }
    // Numbers outside 0..255 in both directions, including the extremes of long long; each message
    // carries the number as std::to_string prints it.
    for (const auto number : {256LL, -1LL, 0x100000001LL, LLONG_MIN}) {
        EXPECT_FALSE(zev::Unit::open(number).has_value()) << number;
        EXPECT_EQ("open: unit " + std::to_string(number) + " is out of range 0..255",
                  zev::last_error());
    }
    // ULLONG_MAX does not fit the long long list above, so it is checked on its own.
    EXPECT_FALSE(zev::Unit::open(ULLONG_MAX).has_value());
    EXPECT_STREQ("open: unit 18446744073709551615 is out of range 0..255", zev::last_error());
    EXPECT_EQ(before, driver_calls());
    EXPECT_EQ("", writes(dev) + writes(other));
    // The limits themselves pass, and raw words reach the wire whole.
    EXPECT_TRUE(unit->write(0xFFFF));
    // Under raw, 0x1FFFF goes out unshortened as "03O1FFFF/".
    EXPECT_TRUE(unit->write(0x1FFFF, zev::raw));
    EXPECT_TRUE(unit->dir(0xFFFFFFFFu, zev::raw));
    EXPECT_TRUE(unit->write_low(255));
    // Each bit() reads the output back with "03O/", then writes it with bit 15 set or cleared,
    // giving FFFF and then 7FFF.
    EXPECT_TRUE(unit->bit(15, 1));
    EXPECT_TRUE(unit->bit(15, 0));
    EXPECT_EQ("03OFFFF/ 03O1FFFF/ 03DFFFFFFFF/ 03OLFF/ 03O/ 03OFFFF/ 03O/ 03O7FFF/", writes(dev));
}

TEST_F(UnitClass, OpenOfAnAbsentUnitIsEmpty) {
    add_unit(1);
    // 2 is simply absent; 256 is refused by the range check.
    EXPECT_FALSE(zev::Unit::open(2).has_value());
    EXPECT_FALSE(zev::Unit::open(256).has_value());
    // Failed opens leave no simulated device open.
    EXPECT_EQ(0, sim_open_devices());
}

// Whatever moves happen, the unit is closed exactly once, by its last owner.
TEST_F(UnitClass, ClosesExactlyOnceAcrossMoves) {
    const int dev = add_unit(1);
    {
        auto first = zev::Unit::open(1);
        ASSERT_TRUE(first.has_value());
        zev::Unit second = std::move(*first);
        std::vector<zev::Unit> owners;
        owners.push_back(std::move(second));
        // With capacity 1 after the push, reserving 8 reallocates, so the unit is moved once more
        // inside the vector.
        owners.reserve(8); // moves the element again
        EXPECT_EQ(1, sim_is_open(dev));
        // Moved-from objects reach nothing.
        EXPECT_FALSE(first->write(1));
        EXPECT_FALSE(second.close());
        // Not even with the unit open under the same number elsewhere.
        sim_clear_logs();
        for (const Call& c : kCalls) {
            EXPECT_FALSE(c.call(*first)) << c.name;
        }
        EXPECT_EQ("", writes(dev));
        EXPECT_TRUE(owners[0].write(1));
        // No close has happened while owners[0] still holds the unit.
        EXPECT_EQ(0u, closes(dev));
    }
    // Leaving the scope destroys first, second and owners; only the object in owners[0] closes the
    // unit.
    EXPECT_EQ(0, sim_is_open(dev));
    EXPECT_EQ(1u, closes(dev));
}

// Move assignment closes the unit the target held before taking the other.
TEST_F(UnitClass, MoveAssignmentClosesTheUnitItReplaces) {
    const int one = add_unit(1);
    const int two = add_unit(2);
    auto a = zev::Unit::open(1);
    auto b = zev::Unit::open(2);
    ASSERT_TRUE(a && b);
    *a = std::move(*b);
    // Move assignment closed unit 1 at once, before a was destroyed.
    EXPECT_EQ(0, sim_is_open(one));
    EXPECT_EQ(1, sim_is_open(two));
    EXPECT_EQ(2u, a->number());
    // Destroying the optional destroys the Unit now holding unit 2, which closes it.
    a.reset();
    EXPECT_EQ(0, sim_is_open(two));
    EXPECT_EQ(1u, closes(one));
    EXPECT_EQ(1u, closes(two));
}

TEST_F(UnitClass, CloseReportsTheResultOnceAndEndsTheObject) {
    const int dev = add_unit(1);
    auto unit = zev::Unit::open(1);
    ASSERT_TRUE(unit.has_value());
    // The first close() reports success; a second one reports false and sends nothing to the
    // device.
    EXPECT_TRUE(unit->close());
    EXPECT_FALSE(unit->close());
    EXPECT_EQ(1u, closes(dev));
    sim_clear_logs();
    EXPECT_FALSE(unit->write(1));
    EXPECT_EQ(std::nullopt, unit->read());
    // Destroying an object that is already closed issues no further close.
    unit.reset();
    EXPECT_EQ("", log(dev)); // no call and no second close
}

// A closed object keeps away from the unit when it is opened again under
// the same number by another owner, and does not close it when it goes.
TEST_F(UnitClass, AClosedObjectLeavesTheNextOwnerAlone) {
    const int dev = add_unit(1);
    auto old = zev::Unit::open(1);
    ASSERT_TRUE(old.has_value());
    EXPECT_TRUE(old->close());
    // The same number is opened again, now owned by next.
    auto next = zev::Unit::open(1);
    ASSERT_TRUE(next.has_value());
    sim_clear_logs();
    for (const Call& c : kCalls) {
        EXPECT_FALSE(c.call(*old)) << c.name;
    }
    EXPECT_FALSE(old->close());
    old.reset();
    // Nothing the old object did reached the device, and next keeps it open and usable.
    EXPECT_EQ("", log(dev));
    EXPECT_EQ(1, sim_is_open(dev));
    EXPECT_TRUE(next->write(1));
}

} // namespace
