// Under LeakSanitizer, every test program looks for leaks when its tests are done, before the
// program exits. The check LeakSanitizer makes by itself at exit stops every thread of the
// process; OpenCV's TBB worker threads end at that very moment, and now and then its tracer
// crashes on a thread that is going away ("Tracer caught signal 11") although nothing leaked.
// Here the workers are still parked, and the check at exit is not made a second time.

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZK_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZK_LEAK_CHECK 1
#endif

#ifdef ZK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>

namespace {

class LeakCheckAtTearDown : public ::testing::Environment {
public:
    // Leaks make the program fail with LeakSanitizer's report, as they would at exit.
    void TearDown() override { __lsan_do_leak_check(); }
};

const auto* const leakCheck = ::testing::AddGlobalTestEnvironment(new LeakCheckAtTearDown);

}  // namespace
#endif
