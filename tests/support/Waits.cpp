/*
 * Reads the time factor once, letting the environment's SYNTH_TIME_FACTOR override the build's
 * value only when it parses to at least 1.
 */
#include "tests/support/Waits.h"

#include <cstdlib>

namespace testing_support {

double TimeFactor() {
  static const double factor = [] {
    const char* set = std::getenv("SYNTH_TIME_FACTOR");
    const double value = set != nullptr ? std::strtod(set, nullptr) : 0.0;
    return value >= 1.0 ? value : static_cast<double>(SYNTH_TIME_FACTOR);
  }();
  return factor;
}

}  // namespace testing_support
