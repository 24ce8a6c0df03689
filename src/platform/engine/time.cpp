/*
 * Measures frame intervals and elapsed seconds on the steady clock, so changes to the system time
 * do not affect them.
 */
#include "platform/time.h"

namespace zk {

double RealTimeClock::nextFrameDelta() {
    auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return dt;
}

double RealTimeClock::realtimeSinceStartup() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace zk
