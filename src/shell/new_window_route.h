#pragma once
// Where a request for a new window goes when it is no pop-up window of its
// own (a link with a target, a middle click, "Open Link in New Window", a
// window.open without features): by where its navigation ends, not where it
// starts. The program never opens a second main window, so each step of the
// navigation is looked at in turn, before its request is made.

#include <functional>
#include <string>
#include <string_view>

namespace sorvani::shell {

enum class NewWindowStep {
  Wait,        // nothing to route yet (an empty window)
  Follow,      // let this step's request go and look at what comes of it
  MainWindow,  // an address of the site: it loads in the main window
  Browser,     // another site, or mail: the system browser, once
  Drop,        // an address nothing is sent anywhere for (file:, a custom scheme)
};

// True when `uri` is an address of the site whose query carries the address
// of another site, as a redirector's does (/url.php?url=https%3A%2F%2F…,
// /redirect?to=https://…): its page may move on to that site by script, so it
// is followed where the main window does not see it.
bool carries_other_address(std::string_view uri, const std::function<bool(const std::string&)>& is_own_site);

// The step for `uri`, the address a new window's navigation has reached.
// `first` is true for the address the request started with.
NewWindowStep new_window_step(const std::string& uri, bool first,
                              const std::function<bool(const std::string&)>& is_own_site);

}  // namespace sorvani::shell
