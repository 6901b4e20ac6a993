// The whole run, from the argument check to the exit status.
#pragma once

namespace freshlist {

// Runs the program on its command line. The status is 0 on every end: the
// host's script relies on it, and reads failures off the screen instead.
int run(int argc, const char* const* argv);

}  // namespace freshlist
