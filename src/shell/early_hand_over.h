#pragma once
// One instance per user: a launch while the program runs hands over to the
// running instance, which shows its windows, and ends. Decided here before
// anything only a first instance needs (the display, GTK and its styles, the
// engine), with GIO alone, so that the launcher (src/main/launcher.cpp) can
// decide it without loading the toolkit and the engine at all.

#include <string>
#include <vector>

namespace sorvani::shell {

// True when a running instance took this launch, and the process ends: that
// instance has shown its windows, or, for a `--hidden` launch (at login), one
// runs at all and is left as it is. A run for WebDriver (`--automation`) never
// hands over. False, with nothing said, when there is no session bus or no
// instance, or it quit in between: this launch then starts as the first.
// Adopts the launch's permission to raise a window first, so call it before
// any thread but the main one runs.
bool hand_over_early(const std::string& identifier, const std::vector<std::string>& arguments);

}  // namespace sorvani::shell
