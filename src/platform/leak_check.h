#pragma once
// Under LeakSanitizer (the sanitize build), a program looks for leaks once its work is done,
// before it returns from main. The check LeakSanitizer makes by itself at exit stops every
// thread of the process, and the libraries' worker threads (OpenCV's TBB pool, Mesa's llvmpipe)
// end at that very moment: now and then its tracer crashes on a thread that is going away
// ("Tracer caught signal 11") although nothing leaked. Earlier, the workers are still parked,
// and the check at exit is not made a second time. Leaks still end the program with the
// sanitizer's report. In other builds this does nothing. (The same tracer crash had a second
// cause, the runtime's __tls_get_addr interceptor: see sanitizer_default_options.cpp.)

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZK_LEAK_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZK_LEAK_SANITIZER)
#define ZK_LEAK_SANITIZER 1
#endif

#ifdef ZK_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace zk {

inline void checkLeaksNow() {
#ifdef ZK_LEAK_SANITIZER
    __lsan_do_leak_check();
#endif
}

}  // namespace zk
