#pragma once
// The environment the engine's processes start with, and launches of other
// programs that must not inherit it.
//
// Load order. A WebKitGTK process loads about 170 libraries, and the dynamic
// loader looks up each symbol a library refers to through every library
// loaded before the one that defines it. A few of the engine's libraries refer
// to tens of thousands of their own symbols (a speech voice alone to 31,000),
// so each of those lookups walks most of the list. Loaded first, they are
// found at once: the engine's web process gets through its loading in about
// 86 ms instead of 127 ms. The program links them first for itself (see
// cmake/library_order.cmake); the engine's processes get them first through
// LD_PRELOAD, which changes only the order: each is a library those processes
// load anyway, and none defines a symbol that another of their libraries also
// defines, but for two constants of the C++ library's templates, which the
// loader keeps one copy of whatever the order.
//
// Drawing without a GPU. Where there is no GPU the engine draws without
// compositing (see machine_has_gpu), and its DMA-BUF renderer could only hand
// frames over in shared memory. Checking whether that renderer can run sets up
// EGL in this process, about 110 ms of work done before the engine may start
// its web process; the engine's older path for pages drawn without
// compositing needs none of it. Told to use that path, the web process starts
// that much sooner and the page loads about 5% sooner.

#include <gio/gio.h>

#include "shell/gtk/glib_ptr.h"

namespace sorvani::shell::gtk {

// Whether the machine has a GPU, which shows itself to programs as a render
// node. Without one the engine would composite through a software renderer,
// which costs start-up time and memory and gains nothing over drawing without
// compositing.
bool machine_has_gpu();

// Sets the environment for the processes the engine starts from now on: the
// libraries this build was linked with first, and that this process has
// loaded, in LD_PRELOAD after any the user set; and, without a GPU, the
// engine's older drawing path unless the user chose one. Call once, before
// any other thread runs.
void prepare_engine_environment();

// A launch context for another program (the browser, a file's application):
// it starts with the environment this program was given.
GObjectPtr<GAppLaunchContext> plain_launch_context();

}  // namespace sorvani::shell::gtk
