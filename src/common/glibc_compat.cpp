// libstdc++'s headers (GCC 11 and newer on glibc 2.32 and newer) read glibc's
// `__libc_single_threaded` to skip atomic reference counts in programs without threads, which
// would tie every module to glibc 2.32. The modules carry their own copy instead, hidden and
// always 0 ("threads may exist"): shared pointers, strings and locales then always count
// atomically, which is correct in any process. libstdc++'s own code keeps reading glibc's; the
// two may disagree only while the process has one thread, where both kinds of count are safe.
#include <features.h>

#if defined(__GLIBC__) && defined(__GLIBC_PREREQ)
#if __GLIBC_PREREQ(2, 32)
extern "C" __attribute__((visibility("hidden"))) char __libc_single_threaded;
char __libc_single_threaded = 0;
#endif
#endif

#if defined(QUENYX_STATIC_LIBSTDCXX) && defined(__GLIBC__) && defined(__x86_64__)
// The libstdc++.a that wheels link into each module was built on this glibc: its references to
// the pthread functions bind to their 2.34 versions (the release that moved them into libc) and
// std::random_device's to arc4random (2.36). The link redirects them here (-Wl,--wrap=<name>,
// CMakeLists.txt), to the same functions under their first version.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/types.h>

#define QX_WRAP_OLD(ret, name, params, args)                                   \
    extern "C" ret qx_old_##name params;                                       \
    __asm__(".symver qx_old_" #name "," #name "@GLIBC_2.2.5");                 \
    extern "C" __attribute__((visibility("hidden"))) ret __wrap_##name params; \
    extern "C" ret __wrap_##name params { return qx_old_##name args; }

QX_WRAP_OLD(int, pthread_create, (void* t, const void* a, void* (*f)(void*), void* p), (t, a, f, p))
QX_WRAP_OLD(int, pthread_detach, (unsigned long t), (t))
QX_WRAP_OLD(int, pthread_join, (unsigned long t, void** r), (t, r))
QX_WRAP_OLD(void*, pthread_getspecific, (unsigned k), (k))
QX_WRAP_OLD(int, pthread_setspecific, (unsigned k, const void* v), (k, v))
QX_WRAP_OLD(int, pthread_key_create, (unsigned* k, void (*d)(void*)), (k, d))
QX_WRAP_OLD(int, pthread_key_delete, (unsigned k), (k))
QX_WRAP_OLD(int, pthread_rwlock_rdlock, (void* l), (l))
QX_WRAP_OLD(int, pthread_rwlock_wrlock, (void* l), (l))
QX_WRAP_OLD(int, pthread_rwlock_unlock, (void* l), (l))

// arc4random's contract: random bits from the kernel, the process ended where there are none.
extern "C" __attribute__((visibility("hidden"))) uint32_t __wrap_arc4random(void);
extern "C" uint32_t __wrap_arc4random(void) {
    uint32_t value;
    for (;;) {
        ssize_t got = getrandom(&value, sizeof value, 0);
        if (got == static_cast<ssize_t>(sizeof value)) return value;
        if (got < 0 && errno != EINTR) abort();
    }
}
#endif
