// A failed allocation is not something the program can recover from: say how much was asked for
// and end at once, without unwinding. Linked into the program only.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Reports on standard error using only a stack buffer and a raw write, so nothing is allocated
// while memory is short; the largest size_t, twenty digits, still fits in 80 bytes.
[[noreturn]] void allocation_failed(std::size_t size) {
    char line[80];
    const int length =
        std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
    // A negative length means formatting failed, and then the process only aborts.
    if (length > 0) {
        (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    }
    // abort ends the process without running destructors or unwinding the stack.
    std::abort();
}

void* allocate(std::size_t size) {
    // A zero-byte request still gets a distinct non-null pointer, as operator new must return.
    if (size == 0) {
        size = 1;
    }
    void* memory = std::malloc(size);
    if (memory == nullptr) {
        allocation_failed(size);
    }
    return memory;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    void* memory = nullptr;
    // posix_memalign rejects alignments below the pointer size, so smaller ones are raised to it;
    // failure is reported by a nonzero result, not by errno.
    if (::posix_memalign(&memory, align < sizeof(void*) ? sizeof(void*) : align,
                         size == 0 ? 1 : size) != 0) {
        allocation_failed(size);
    }
    return memory;
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms take the same path, so they never return null; a failure aborts like any
// other.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
// Aligned blocks come from posix_memalign, whose memory free releases, so every delete form ends
// in free and ignores size and alignment.
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
