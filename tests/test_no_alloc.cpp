// No export allocates: this process replaces operator new and delete and
// malloc, calloc, realloc and free, and counts the calls made while a flag
// is set around the library's calls. Discovery and every export are run on
// the D2XX transport (the simulated driver, linked in) and on the tty
// transport (units on pseudo-terminals, sim_pty). The driver library is
// bound with dlopen on the first discovery, which allocates: one discovery
// runs before anything is counted.
#include "pty_units.h"

#include <sim.h>
#include <zuzovEraVe.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<unsigned> g_allocations{0};
std::atomic<unsigned> g_frees{0};

void note_allocation() {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void note_free(void* p) {
    if (p != nullptr && g_counting.load(std::memory_order_relaxed)) {
        g_frees.fetch_add(1, std::memory_order_relaxed);
    }
}

void* allocate(size_t size) {
    note_allocation();
    void* p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* allocate_aligned(size_t size, std::align_val_t align) {
    note_allocation();
    void* p = nullptr;
    if (posix_memalign(&p, static_cast<size_t>(align), size == 0 ? 1 : size) != 0) {
        throw std::bad_alloc();
    }
    return p;
}

void release(void* p) {
    note_free(p);
    __libc_free(p);
}

} // namespace

extern "C" {
void* malloc(size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    note_allocation();
    return __libc_realloc(p, size);
}
void free(void* p) {
    note_free(p);
    __libc_free(p);
}
}

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    note_allocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    note_allocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
void* operator new[](size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, size_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    release(p);
}

namespace {

// Runs `f` with the counting on; returns the allocations and frees made.
template <typename F> unsigned counted(F&& f) {
    g_allocations = 0;
    g_frees = 0;
    g_counting = true;
    f();
    g_counting = false;
    return g_allocations.load() + g_frees.load();
}

// The counting itself works: an allocation made inside is seen.
TEST(NoAlloc, CountingSeesAllocations) {
    EXPECT_GT(counted([] {
                  int* volatile p = new int(1);
                  delete p;
              }),
              0u);
    EXPECT_GT(counted([] {
                  void* volatile p = std::malloc(16);
                  std::free(p);
              }),
              0u);
}

// Every export on open unit `unit`, each with the counting on around it
// alone; the results are checked outside.
void expect_exports_allocate_nothing(zev_ulong unit) {
    int r[14] = {};
    short p[4] = {};
    zev_ulong v[6] = {};
    char bit = 0;
    EXPECT_EQ(0u, counted([&] { r[0] = zuzovEraVeDir(unit, 0x0001); }));
    EXPECT_EQ(0u, counted([&] { r[1] = zuzovEraVeDirH(unit, 0x00); }));
    EXPECT_EQ(0u, counted([&] { r[2] = zuzovEraVeDirL(unit, 0x01); }));
    EXPECT_EQ(0u, counted([&] { r[3] = zuzovEraVeWrite(unit, 0x00C3); }));
    EXPECT_EQ(0u, counted([&] { r[4] = zuzovEraVeWriteH(unit, 0x00); }));
    EXPECT_EQ(0u, counted([&] { r[5] = zuzovEraVeWriteL(unit, 0xC3); }));
    EXPECT_EQ(0u, counted([&] { r[6] = zuzovEraVeRead(unit, &v[0]); }));
    EXPECT_EQ(0u, counted([&] { r[7] = zuzovEraVeReadH(unit, &v[1]); }));
    EXPECT_EQ(0u, counted([&] { r[8] = zuzovEraVeReadL(unit, &v[2]); }));
    EXPECT_EQ(0u, counted([&] { r[9] = zuzovEraVeReadback(unit, &v[3]); }));
    EXPECT_EQ(0u, counted([&] { r[10] = zuzovEraVeUnitID(unit, &v[4]); }));
    EXPECT_EQ(0u, counted([&] { r[11] = zuzovEraVeBit(unit, 2, 1); }));
    const auto u = static_cast<short>(unit);
    EXPECT_EQ(0u, counted([&] { p[0] = Didovur6_Out(u, 3, 1); }));
    EXPECT_EQ(0u, counted([&] { p[1] = Didovur6_In(u, 3, &bit); }));
    EXPECT_EQ(0u, counted([&] { Didovur6_Device_Close(u); }));
    EXPECT_EQ(0u, counted([&] { p[2] = Didovur6_Device_Open(u); }));
    EXPECT_EQ(0u, counted([&] { r[12] = zuzovEraVeClose(unit); }));
    EXPECT_EQ(0u, counted([&] { r[13] = zuzovEraVeOpen(unit); }));
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(1, r[i]) << "port call " << i;
    }
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(0, p[1]);
    EXPECT_EQ(0, p[2]);
    EXPECT_EQ(0x1A2Bu, v[0]);
    EXPECT_EQ(0x1Au, v[1]);
    EXPECT_EQ(0x2Bu, v[2]);
    EXPECT_EQ(0x00C3u, v[3]); // read back before the bit is set
    EXPECT_EQ(unit, v[4]);
    EXPECT_EQ(1, bit);
}

class NoAllocTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (zev_ulong unit = 0; unit < ZEV_UNIT_COUNT; ++unit) {
            zuzovEraVeClose(unit);
        }
    }
};

TEST_F(NoAllocTest, D2xxDiscoveryAndEveryExport) {
    sim_reset();
    for (int unit = 0; unit < 4; ++unit) {
        const int dev = sim_add_device(SIM_UNIT_ID, SIM_UNIT_DESCRIPTION, unit);
        sim_set_words(dev, 0, 0x00C3, 0x1A2B);
    }
    // Binds the driver library.
    ASSERT_EQ(1, zuzovEraVeOpen(0));
    ASSERT_EQ(1, zuzovEraVeClose(0));

    int found[3] = {};
    EXPECT_EQ(0u, counted([&] { found[0] = zuzovEraVeOpen(0); }));
    EXPECT_EQ(0u, counted([&] { found[1] = zuzovEraVeOpen(3); }));
    // A unit no device reports: every D2XX device probed, then the ttys.
    EXPECT_EQ(0u, counted([&] { found[2] = zuzovEraVeOpen(9); }));
    EXPECT_EQ(1, found[0]);
    EXPECT_EQ(1, found[1]);
    EXPECT_EQ(0, found[2]);
    expect_exports_allocate_nothing(3);
    expect_exports_allocate_nothing(0);
    EXPECT_EQ(0u, sim_misuses());
}

TEST_F(NoAllocTest, TtyDiscoveryAndEveryExport) {
    sim_reset(); // no D2XX device: units are reached as ttys
    PtyUnits units({"2:out=00C3:in=1A2B", "foreign", "5:out=00C3:in=1A2B"});
    ASSERT_TRUE(units.ready()) << units.lines();
    // Binds the driver library and looks at the tree once.
    ASSERT_EQ(1, zuzovEraVeOpen(2));
    ASSERT_EQ(1, zuzovEraVeClose(2));

    int found[3] = {};
    EXPECT_EQ(0u, counted([&] { found[0] = zuzovEraVeOpen(2); }));
    EXPECT_EQ(0u, counted([&] { found[1] = zuzovEraVeOpen(5); }));
    EXPECT_EQ(0u, counted([&] { found[2] = zuzovEraVeOpen(9); }));
    EXPECT_EQ(1, found[0]);
    EXPECT_EQ(1, found[1]);
    EXPECT_EQ(0, found[2]);
    expect_exports_allocate_nothing(5);
    expect_exports_allocate_nothing(2);
}

} // namespace
