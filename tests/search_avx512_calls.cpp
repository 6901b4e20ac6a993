// WideSearch over the AVX-512 search, built for it as
// upload/log_scan_avx512.cpp is: what is shared, first, as for any processor.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "upload/search/byte_search.h"
#include "wide_search.h"

#define FRESHLIST_TARGET "avx512f,avx512bw,bmi,bmi2,popcnt"
#include "upload/search/target_begin.h"

#include "upload/search/avx512.h"
#include "wide_search_calls.h"

template struct freshlist::detail::WideSearch<freshlist::detail::WideAvx512>;

#include "upload/search/target_end.h"
