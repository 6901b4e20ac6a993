// The choice of the search that the scan runs on, among the backends that
// this build has (upload/search/backends.def; CMakeLists.txt writes which
// are built into built_backends.h), and scan_log over it.
#include "upload/log_scan.h"

#include "upload/backends.h"
#include "upload/built_backends.h"

namespace freshlist {

namespace detail {

namespace {

struct BuiltBackend {
  Backend backend;
  const BackendScan* scan;
};

// The backends of this build, widest first, as the list has them.
#define FRESHLIST_BUILT(name) BuiltBackend{Backend::name, &name##_backend},
constexpr BuiltBackend kBuilt[] = {FRESHLIST_BUILT_BACKENDS(FRESHLIST_BUILT)};
#undef FRESHLIST_BUILT

// The portable one is last, and every build has it.
static_assert(kBuilt[sizeof kBuilt / sizeof kBuilt[0] - 1].backend == Backend::portable);

const BuiltBackend& best_search() {
  for (const BuiltBackend& built : kBuilt) {
    if (built.scan->usable()) {
      return built;
    }
  }
  return kBuilt[sizeof kBuilt / sizeof kBuilt[0] - 1];
}

// The backend `search`, where this build has it; else null.
const BuiltBackend* built(Backend search) {
  for (const BuiltBackend& each : kBuilt) {
    if (each.backend == search) {
      return &each;
    }
  }
  return nullptr;
}

// The same where the processor can run it too.
const BuiltBackend* usable(Backend search) {
  const BuiltBackend* const backend = built(search);
  return backend != nullptr && backend->scan->usable() ? backend : nullptr;
}

// The search that scan_log runs on: the best one, from the first scan on,
// unless the tests have picked another. Plain globals, not a static of a
// function, whose guard a freestanding build could not link.
constinit const BuiltBackend* chosen_search = nullptr;

constinit LineIndexUse index_use = LineIndexUse::by_density;

const BuiltBackend& chosen() {
  if (chosen_search == nullptr) {
    chosen_search = &best_search();
  }
  return *chosen_search;
}

#define FRESHLIST_BACKEND(name) #name,
constexpr const char* kNames[] = {
#include "upload/search/backends.def"
};
#undef FRESHLIST_BACKEND

}  // namespace

const char* search_name(Backend search) {
  return kNames[static_cast<unsigned>(search)];
}

bool search_available(Backend search) {
  return usable(search) != nullptr;
}

bool search_indexes_lines(Backend search) {
  const BuiltBackend* const backend = built(search);
  return backend != nullptr && backend->scan->indexes_lines;
}

void use_line_index(LineIndexUse use) {
  index_use = use;
}

Backend scan_search() {
  return chosen().backend;
}

void use_search(Backend search) {
  const BuiltBackend* const built = usable(search);
  chosen_search = built != nullptr ? built : &best_search();
}

ScanResult scan_log_with(Backend search, ByteSource& log, ByteSink& list, const DateStamp& stamp) {
  const BuiltBackend* const picked = usable(search);
  return (picked != nullptr ? *picked : best_search()).scan->scan(log, list, stamp, index_use);
}

}  // namespace detail

ScanResult scan_log(ByteSource& log, ByteSink& list, const DateStamp& stamp) {
  return detail::chosen().scan->scan(log, list, stamp, detail::index_use);
}

}  // namespace freshlist
