// The four memory functions the compiler may call for a copy or a fill even
// in freestanding code, for the DOS and UEFI programs. They must not call
// themselves: the DOS build compiles them with GCC's loop-to-call rewriting
// off, and clang's -ffreestanding makes no such calls.
#include <stddef.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t n)
{
    char* d = static_cast<char*>(to);
    const char* s = static_cast<const char*>(from);
    while (n--) *d++ = *s++;
    return to;
}

void* memmove(void* to, const void* from, size_t n)
{
    char* d = static_cast<char*>(to);
    const char* s = static_cast<const char*>(from);
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return to;
}

void* memset(void* to, int value, size_t n)
{
    char* d = static_cast<char*>(to);
    while (n--) *d++ = static_cast<char>(value);
    return to;
}

int memcmp(const void* a, const void* b, size_t n)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; n--; ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}
}
