# The wait of freshlist_quick_wait.exe, in milliseconds: read by its build and
# by the Wine tests, which time it. Long enough that a run that gave up at
# once, with Wine's start and the failure's pause, takes clearly less.
set(FRESHLIST_WINDOWS_QUICK_WAIT_MS 4000)
