#pragma once
// The order in which the engine's helper processes load their libraries, and
// launches of other programs that must not inherit it.
//
// A WebKitGTK process loads about 170 libraries, and the dynamic loader looks
// up each symbol a library refers to through every library loaded before the
// one that defines it. A few of the engine's libraries refer to tens of
// thousands of their own symbols (a speech voice alone to 31,000), so each of
// those lookups walks most of the list. Loaded first, they are found at once:
// the engine's web process gets through its loading in about 86 ms instead of
// 127 ms. The program links them first for itself (see
// cmake/library_order.cmake); the engine's processes get them first through
// LD_PRELOAD, which changes only the order: each is a library those processes
// load anyway, and none defines a symbol that another of their libraries also
// defines, but for two constants of the C++ library's templates, which the
// loader keeps one copy of whatever the order.

#include <gio/gio.h>

#include "shell/gtk/glib_ptr.h"

namespace sorvani::shell::gtk {

// Puts the libraries this build was linked with first, and that this process
// has loaded, in LD_PRELOAD after any the user set, for the processes the
// engine starts from now on. Call once, before any other thread runs.
void load_engine_libraries_first();

// A launch context for another program (the browser, a file's application):
// it starts with the environment this program was given.
GObjectPtr<GAppLaunchContext> plain_launch_context();

}  // namespace sorvani::shell::gtk
