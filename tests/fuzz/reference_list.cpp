// The plain model, compiled apart from the fuzz target and without coverage
// or sanitizer instrumentation: the fuzzer is to steer by the scan's branches,
// and the model, one character at a time, would otherwise take most of its
// time.
#include "fuzz/reference_list.h"

#include "reference_model.h"

namespace freshlist::testing {

std::string fuzz_reference_list(std::string_view log, std::string_view stamp, bool settled) {
  return reference_list(log, stamp, settled);
}

}  // namespace freshlist::testing
