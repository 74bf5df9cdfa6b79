// Time and allocations of building the whole built-in configuration. Every allocation of the
// process goes through the counting operators below.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include <dovrel/build_settings.hpp>

#include "config/access_table.hpp"
#include "config/catalogue.hpp"
#include "config/context.hpp"

namespace {

std::atomic<std::uint64_t> allocations{0};

void* counted(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* counted_aligned(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

// Out of line, so the compiler does not see the replaced operator delete hand memory from
// operator new straight to free() and warn about a mismatch.
[[gnu::noinline]] void release(void* p) noexcept {
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = counted_aligned(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}

namespace {

// Runs `build` under the timer and reports the allocations one build makes. The result is
// destroyed outside the timed region so that only the building is measured.
template <typename Build>
void measure(benchmark::State& state, Build build) {
    std::uint64_t per_build = 0;
    for (auto _ : state) {
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        auto result = build();
        per_build = allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        { auto released = std::move(result); }
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(per_build);
    state.SetLabel(std::to_string(per_build) + " allocations");
}

void BM_CreateApplicationContext(benchmark::State& state) {
    measure(state, [] {
        return dovrel::config::create_application_context(window_shell::WebContentTable{});
    });
}

void BM_PermissionCatalogue(benchmark::State& state) {
    measure(state, [] { return dovrel::config::build_permission_catalogue(); });
}

void BM_CommandAccessTable(benchmark::State& state) {
    measure(state, [] {
        return dovrel::config::build_command_access_table(dovrel::config::DASHBOARD_URL_PATTERN,
                                                          dovrel::config::MAKER_DOMAIN_URL_PATTERN);
    });
}

BENCHMARK(BM_CreateApplicationContext);
BENCHMARK(BM_PermissionCatalogue);
BENCHMARK(BM_CommandAccessTable);

}  // namespace

BENCHMARK_MAIN();
