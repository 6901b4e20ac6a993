// The screen: the terminal or console the program was started from, never
// standard output. Where the process has none, standard error stands in.
#pragma once

#include <string_view>

namespace freshlist {

// The platform's own line break on the screen.
std::string_view screen_line_break();

// Shows `text` at once, unbuffered. A screen that cannot be written to is
// ignored: there is nowhere left to tell of it.
void show_on_screen(std::string_view text);

}  // namespace freshlist
