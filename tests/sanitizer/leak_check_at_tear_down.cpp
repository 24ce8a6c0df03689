// Under LeakSanitizer, every test program looks for leaks when its tests are done, before the
// program exits (see platform/leak_check.h for why).

#include <gtest/gtest.h>

#include "platform/leak_check.h"

#ifdef ZK_LEAK_SANITIZER
namespace {

class LeakCheckAtTearDown : public ::testing::Environment {
public:
    void TearDown() override { zk::checkLeaksNow(); }
};

const auto* const leakCheck = ::testing::AddGlobalTestEnvironment(new LeakCheckAtTearDown);

}  // namespace
#endif
