// Ends the target switch of upload/search/target_begin.h.
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef FRESHLIST_PRAGMA
#undef FRESHLIST_PRAGMA_TEXT
#undef FRESHLIST_TARGET
