/*
 * Appends space-terminated entries to one static string that outlives each test.
 */
#include "engine_fixture.h"

namespace zk::test {

std::string& hookLog() {
    static std::string log;
    return log;
}

void note(const std::string& entry) { hookLog() += entry + " "; }

}  // namespace zk::test
