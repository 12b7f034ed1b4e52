// zev::Unit, the C++ view of the port functions: ownership of an open unit.
#include "sim_fixture.h"

#include <zuzovEraVe.hpp>

#include <type_traits>
#include <vector>

namespace {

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
    const char* name;
    bool (*call)(zev::Unit&);
};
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

static_assert(!std::is_copy_constructible_v<zev::Unit>, "a unit has one owner");
static_assert(!std::is_copy_assignable_v<zev::Unit>, "a unit has one owner");
static_assert(std::is_nothrow_move_constructible_v<zev::Unit>, "moves never throw");

TEST_F(UnitClass, DrivesTheUnitThroughEveryCall) {
    const int dev = add_unit(3, 0x00F0, 0x1A2B);
    auto unit = zev::Unit::open(3);
    ASSERT_TRUE(unit.has_value());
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
    // Refusals and failures come back as false and nullopt.
    EXPECT_FALSE(unit->write_high(256));
    EXPECT_FALSE(unit->bit(16, true));
    sim_set_silent(dev, 1);
    EXPECT_EQ(std::nullopt, unit->read());
}

TEST_F(UnitClass, OpenOfAnAbsentUnitIsEmpty) {
    add_unit(1);
    EXPECT_FALSE(zev::Unit::open(2).has_value());
    EXPECT_FALSE(zev::Unit::open(256).has_value());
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
        EXPECT_EQ(0u, closes(dev));
    }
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
    EXPECT_EQ(0, sim_is_open(one));
    EXPECT_EQ(1, sim_is_open(two));
    EXPECT_EQ(2u, a->number());
    a.reset();
    EXPECT_EQ(0, sim_is_open(two));
    EXPECT_EQ(1u, closes(one));
    EXPECT_EQ(1u, closes(two));
}

TEST_F(UnitClass, CloseReportsTheResultOnceAndEndsTheObject) {
    const int dev = add_unit(1);
    auto unit = zev::Unit::open(1);
    ASSERT_TRUE(unit.has_value());
    EXPECT_TRUE(unit->close());
    EXPECT_FALSE(unit->close());
    EXPECT_EQ(1u, closes(dev));
    sim_clear_logs();
    EXPECT_FALSE(unit->write(1));
    EXPECT_EQ(std::nullopt, unit->read());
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
    auto next = zev::Unit::open(1);
    ASSERT_TRUE(next.has_value());
    sim_clear_logs();
    for (const Call& c : kCalls) {
        EXPECT_FALSE(c.call(*old)) << c.name;
    }
    EXPECT_FALSE(old->close());
    old.reset();
    EXPECT_EQ("", log(dev));
    EXPECT_EQ(1, sim_is_open(dev));
    EXPECT_TRUE(next->write(1));
}

} // namespace
