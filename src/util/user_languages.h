#pragma once
// The user's languages as the web view gets them, and the Accept-Language
// header the engine makes of them, so that the program's own requests can
// carry the same one.

#include <string>
#include <vector>

namespace sorvani {

// Language tags ("de-DE", "de"), in order of preference, from the locale
// names GLib lists for the user (g_get_language_names: "de_DE.UTF-8",
// "de_DE", "de.UTF-8", "de", "C"): names with a codeset or modifier, the C
// and POSIX locales and repeats are left out; "en-US" when nothing is left.
std::vector<std::string> user_language_tags(const std::vector<std::string>& locale_names);

// The header WebKitGTK 2.50 sends for the languages it was given
// (webkit_web_context_set_preferred_languages): "de-DE,de;q=0.90,en;q=0.80".
std::string accept_language(const std::vector<std::string>& tags);

}  // namespace sorvani
