// The plain model of the rules, as the fuzz target calls it.
#pragma once

#include <string>
#include <string_view>

namespace freshlist::testing {

std::string fuzz_reference_list(std::string_view log, std::string_view stamp, bool settled);

}  // namespace freshlist::testing
