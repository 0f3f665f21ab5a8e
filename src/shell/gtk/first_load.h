#pragma once
// What start-up leaves for after the first page, so as not to compete with
// the web process starting.

#include <webkit2/webkit2.h>

#include <functional>

namespace sorvani::shell::gtk {

// Runs `then` once, when the first load of `view` has finished or failed, or
// after a few seconds should it hang; at once when there is no view.
void after_first_load(WebKitWebView* view, std::function<void()> then);

}  // namespace sorvani::shell::gtk
