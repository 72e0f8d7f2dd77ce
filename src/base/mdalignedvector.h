// A std::vector whose storage starts on a 64-byte boundary (a cache line,
// one AVX-512 register), for the arrays the vectorised kernels load whole.
#ifndef TAVIR_MDALIGNEDVECTOR_H
#define TAVIR_MDALIGNEDVECTOR_H

#include <cstddef>
#include <new>
#include <vector>

template <class T> struct CmdAlignedAllocator {
    typedef T value_type;
    static const std::size_t kAlign = 64;
    CmdAlignedAllocator() noexcept {}
    template <class U> CmdAlignedAllocator(const CmdAlignedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kAlign))); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(kAlign)); }
    template <class U> struct rebind {
        typedef CmdAlignedAllocator<U> other;
    };
};
template <class T, class U> bool operator==(const CmdAlignedAllocator<T>&, const CmdAlignedAllocator<U>&)
{
    return true;
}
template <class T, class U> bool operator!=(const CmdAlignedAllocator<T>&, const CmdAlignedAllocator<U>&)
{
    return false;
}

template <class T> using CmdAlignedVector = std::vector<T, CmdAlignedAllocator<T>>;

#endif
