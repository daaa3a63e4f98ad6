// getTotalPower() is called millions of times in parameter sweeps: on a
// bound, valid model it must not allocate. Every operator new of this test
// program is counted while a counting window is open.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "model/ModelFixture.h"
#include "tessarel/Tessarel.h"

namespace {

bool g_counting = false;
long g_allocations = 0;

void* countedAllocation(std::size_t size) {
    if (g_counting) {
        ++g_allocations;
    }
    void* const memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// Allocations made while it lives.
class AllocationWindow {
public:
    AllocationWindow() {
        g_allocations = 0;
        g_counting = true;
    }
    ~AllocationWindow() { g_counting = false; }
    AllocationWindow(const AllocationWindow&) = delete;
    AllocationWindow& operator=(const AllocationWindow&) = delete;

    long count() const { return g_allocations; }
};

}  // namespace

// Every form that the program uses, so that no block is allocated by one
// allocator and released by another (the library uses the nothrow forms).
void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAllocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using TessarelImpl::test::ModelPart;

TEST(AllocationTest, TotalPowerAllocatesNothing) {
    struct Case {
        const char* family;
        Tessarel::BRAM_MODE mode;
        Tessarel::BRAM_WRITE_MODE writeMode;
        Tessarel::BRAM_ECC_CONFIG_MODE ecc;
    };
    // Longest names of each kind, ECC on and off, both routing formulas.
    const Case cases[] = {
        {"corvane5", Tessarel::RAMB18, Tessarel::WRITE_FIRST, Tessarel::BRAM_ECC_ENC},
        {"pelmora", Tessarel::RAMB18, Tessarel::READ_FIRST, Tessarel::BRAM_ECC_NONE},
        {"corvane4", Tessarel::FIFO36, Tessarel::WRITE_MODE_NONE, Tessarel::BRAM_ECC_SCRUB},
        {"corvane4", Tessarel::RAMB9, Tessarel::WRITE_FIRST, Tessarel::BRAM_ECC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.mode));
        ModelPart part(c.family);
        PowerBram_ModelImp model;
        ASSERT_TRUE(model.setPowerEnv(&part.env));
        ASSERT_TRUE(model.setBramParameters({18, 18, 18, 18, 0.4, 200, 150, 0.9, 0.8, 0.3, 0.2,
                                             c.mode, c.ecc, c.writeMode, c.writeMode}));
        // A copy's first calculation counts too: it must have room for its row.
        PowerBram_ModelImp copy(model);
        double totalW = 0.0;
        long allocations = 0;
        {
            AllocationWindow window;
            totalW = model.getTotalPower();
            totalW += model.getTotalPower();
            totalW += copy.getTotalPower();
            allocations = window.count();
        }
        EXPECT_GT(totalW, 0.0);
        EXPECT_EQ(allocations, 0);
    }
}

std::string* volatile g_sink = nullptr;  // keeps the check's allocation observable

TEST(AllocationTest, CountingWorks) {
    long allocations = 0;
    {
        AllocationWindow window;
        g_sink = new std::string("a text too long for the small-string buffer");
        allocations = window.count();
    }
    delete g_sink;
    EXPECT_GE(allocations, 2);
}

}  // namespace
