// Switches the target of every function defined from here on to the
// instruction sets named by FRESHLIST_TARGET (a string, as the compiler's
// target attribute takes it), up to upload/search/target_end.h: for the files
// that are built for a wider set than the rest (upload/log_scan_avx2.cpp and
// its like), after the headers that they share with the other files, which
// must stay built as for any processor. No include guard: each such file
// includes it once.
#if !defined(FRESHLIST_TARGET)
#error "FRESHLIST_TARGET names the instruction sets"
#endif

#define FRESHLIST_PRAGMA_TEXT(...) _Pragma(#__VA_ARGS__)
#define FRESHLIST_PRAGMA(...) FRESHLIST_PRAGMA_TEXT(__VA_ARGS__)

#if defined(__clang__)
FRESHLIST_PRAGMA(clang attribute push(__attribute__((target(FRESHLIST_TARGET))),
                                      apply_to = function))
#else
#pragma GCC push_options
FRESHLIST_PRAGMA(GCC target(FRESHLIST_TARGET))
#endif
