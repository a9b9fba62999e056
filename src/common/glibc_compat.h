// Binds the C library functions whose symbol version glibc has raised since 2.28 to their older
// version, so that the modules load on older glibc; include it in the file that calls them.
#pragma once

#if defined(__GLIBC__) && defined(__GLIBC_PREREQ)
#if defined(__x86_64__)
#define QX_GLIBC_FIRST "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define QX_GLIBC_FIRST "GLIBC_2.17"
#endif
#ifdef QX_GLIBC_FIRST
#if __GLIBC_PREREQ(2, 35)
// glibc 2.35 gave hypot a new version; the old one gives the same values and errno.
__asm__(".symver hypot,hypot@" QX_GLIBC_FIRST);
#endif
#if __GLIBC_PREREQ(2, 32)
// 2.32 gave pthread_getattr_np a new version, and 2.34 (which moved the pthread functions into
// libc) the attribute readers; the old ones read a thread's stack alike.
__asm__(".symver pthread_getattr_np,pthread_getattr_np@" QX_GLIBC_FIRST);
#endif
#if __GLIBC_PREREQ(2, 34)
__asm__(".symver pthread_attr_getstack,pthread_attr_getstack@" QX_GLIBC_FIRST);
__asm__(".symver pthread_attr_getguardsize,pthread_attr_getguardsize@" QX_GLIBC_FIRST);
#endif
#endif
#endif
