/*
 * Draws the random list index from the platform's random range.
 */
#include "ui/index_stepping.h"

#include "platform/random.h"

namespace zk::sequence {

int random(int count) { return Random::Range(0, count - 1); }

}  // namespace zk::sequence
