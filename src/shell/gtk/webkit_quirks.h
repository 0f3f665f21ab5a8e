#pragma once
// What WebKitGTK 2.50 (Debian 12) gets wrong and the program works around,
// in one place. Each entry says what happens, where the work-around is, and
// when it can go.
//
// 1. Late storage writes. The network process writes cookies and local
//    storage to disk a moment after a page sets them, and nothing reports
//    when it is done. A process that ends at once can lose a change made just
//    before quitting (a page's zoom level, a sign-in). Work-around:
//    let_storage_writes_finish(), after the views and the context are gone.
//    Can go when WebKit offers a way to wait for the writes (there is none in
//    2.50's API).
//
// 2. Blob request bodies. A fetch() body given as a Blob reaches a custom
//    scheme handler unreliably: sometimes empty, sometimes cut short. The
//    bridge (bridge.js) therefore sends a typed array: the call's one byte
//    array itself, with the head in the address, or else one flat Uint8Array
//    (a copy in the page). Can go when the engine streams Blob bodies to
//    scheme handlers whole; check with the bridge-limits tests before removing.
//
// 3. No body length. Scheme handlers get fetch bodies with no Content-Length
//    and a stream that cannot seek, so a call's size is known only once read
//    (ipc_scheme.cpp grows its buffers as bytes come, up to the call limit).
//    Nothing to remove: the code takes a declared length when there is one.
//
// 4. Large request bodies are slow. Handing one 50 MB fetch body to a scheme
//    handler takes the engine about 800 ms; eight bodies of 6 MB, one after
//    the other, take about 300 ms in all (bench/floor_bench.py save, with the
//    floor program's sink given the parts). The bridge therefore sends a
//    byte array of over 4 MiB in parts (bridge.js, ipc_scheme.cpp). Can go
//    when one large body is as fast as its parts; the benchmark shows it.
//
// 5. What a window.open asked for. The engine hands a new window's features to
//    the view the create signal returned only as that view's window
//    properties, where they are mixed with its own values: without a size
//    the geometry still comes, as 200 by 200 at 0,0, and the "popup" keyword
//    is not reported at all. The features set the properties while the engine
//    is still inside its create request; its own values arrive later, as
//    messages of the web process. watch_asked_window() records what changed
//    before the main loop turned again, which is what the page asked for.
//    The page scripts (page_events.js) give a bare "popup" as "menubar=no",
//    which means the same in the HTML standard and which the properties do
//    report. Can go when the engine reports the features as given.
//
// 6. Which frame a navigation is for. The navigation policy does not say; a
//    redirect's request carries the Fetch metadata the engine sends with it,
//    and Sec-Fetch-Dest is "iframe" for a frame's. is_frame_redirect() reads
//    it; a redirect without it counts as the page's own. Other navigations
//    cannot be told apart (new_windows.cpp says what that means). Can go when
//    the navigation action names its frame.
//
// 7. A page's windows run its user scripts. A page that window.open (or a
//    link with a target) makes is given its opener's user scripts, whatever
//    content manager the view returned from the create signal has: a pop-up
//    would get the page scripts and the page bridge of the main window. The
//    program's user scripts therefore run behind a test of their own
//    (main_window_only.js, applied in web_window.cpp): no opener, and the
//    toolbar a view has unless a page opened it without one. The bridge also
//    keeps checking the caller's origin. Can go when a new view's own content
//    manager is the one its pages use (check with test_sign_in.py).

#include <webkit2/webkit2.h>

namespace sorvani::shell::gtk {

// Runs the main loop for a short while so the engine's last writes land.
// Call after every web view and the web context have been released.
void let_storage_writes_finish();

// What a window.open asked for (5).
struct AskedWindow {
  bool size = false;         // a width or a height
  bool position = false;     // a left or a top other than 0
  bool bars_hidden = false;  // a menu, status, location or scroll bar hidden: a pop-up, in the standard's terms
};

// Call from the create signal's handler with the view it returns.
void watch_asked_window(WebKitWebView* new_view);

// What the page asked for `view`; complete from its ready-to-show signal on.
AskedWindow asked_window(WebKitWebView* view);

// A redirect in one of the page's frames rather than of the page itself (6).
bool is_frame_redirect(WebKitNavigationAction* action);

}  // namespace sorvani::shell::gtk
