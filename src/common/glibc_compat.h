// Binds the C library functions whose symbol version glibc has raised since 2.28 to their older
// version, so that the modules load on older glibc; include it in the file that calls them.
#pragma once

#if defined(__GLIBC__) && defined(__GLIBC_PREREQ)
#if __GLIBC_PREREQ(2, 35)
// glibc 2.35 gave hypot a new version; the old one gives the same values and errno.
#if defined(__x86_64__)
__asm__(".symver hypot,hypot@GLIBC_2.2.5");
#elif defined(__aarch64__)
__asm__(".symver hypot,hypot@GLIBC_2.17");
#endif
#endif
#endif
