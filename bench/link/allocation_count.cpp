// Counts every heap allocation of the program, so a benchmark can show that its hot path makes none.
#include <atomic>
#include <cstdlib>
#include <new>

std::atomic<long> g_allocations{0};

// The replaced new allocates with malloc, so free is its matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
