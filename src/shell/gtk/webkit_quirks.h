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
// 2. Accept-Language cannot be read, and is wrong by default. The engine's
//    network process adds the header itself, out of the program's sight, and
//    left to its default it makes it of the C library's locale alone: under
//    LANG=C.UTF-8 it sends "Accept-Language: C". The program therefore names
//    the user's languages (GLib's list) to the context and makes the header
//    from them as the engine does (request_context.cpp, util/user_languages),
//    for its own requests to carry the same one. Can go when the engine
//    offers the header it sends; the e2e test of the HTTP client's headers
//    compares the two.
//
// 3. A download's own work file. The network process writes a download into
//    <destination>.wkdownload and renames it to the destination at the end;
//    a run that dies on the way leaves it beside the program's staged file.
//    The sweep of staged files takes those too (util/staged_file.cpp).
//    Nothing to remove while the engine keeps such a file.
//
// 4. Slow downloads. The engine's own download path moves a file 8 KiB at a
//    time: each piece a write on a thread of the network process's pool and a
//    message to this process. A 1 GiB attachment from a local site takes it
//    some 22 s (0.14x curl), in the program as in a bare web view; neither
//    where the file is written (a staged file or the engine's own choice) nor
//    listening to received-data changes that (bench/web_download_bench.py
//    --variants). The program keeps the engine's path all the same: a
//    download whose request the engine has sent is finished from that answer
//    (download_watch.cpp), since asking again is what no browser does (a
//    one-time link, an export made per request). Can go when the engine
//    writes in larger pieces; the benchmark shows it.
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
//    cannot be told apart before their answer, whose policy decision does
//    say whether it is the page's (web_window.cpp: a new window's first page
//    moving on to another site by script is therefore stopped at the answer,
//    after the other site's request; a redirector's page, whose address names
//    that site, is followed in a hidden view, where a frame would count as
//    the page moving on).
//    Can go when the navigation action names its frame.
//
// 7. A page's windows run its user scripts. A page that window.open (or a
//    link with a target) makes is given its opener's user scripts, whatever
//    content manager the view returned from the create signal has: a pop-up
//    would get the page scripts and the page bridge of the main window. The
//    program's user scripts therefore run behind a test of their own
//    (main_window_only.js, applied in web_window.cpp): no opener, and the
//    toolbar a view has unless a page opened it without one. The program's
//    module in the web process makes the same test before it gives a page the
//    bridge (web_process_module.cpp), and the host takes calls from main
//    windows only. Can go when a new view's own content
//    manager is the one its pages use (check with test_sign_in.py).
//
// 8. The page a new window's load left comes back from the back-forward
//    cache, when the engine kept it there. A same-site address asked for in
//    a new window, whose address names no other site, loads in the main
//    window; when its first page then moves on to another site by itself, the
//    window goes back (web_window.cpp, new_window_page_left). Measured on
//    2.50.6 in a bare view: a page over http (with or without
//    "Cache-Control: no-store"), or over https without no-store, comes back
//    as it was (no request, its scripts' state kept, pageshow with persisted
//    true, committed 10 to 20 ms after the go-back; also with an unload
//    handler); a page over https with no-store is loaded again and its state
//    is lost, as Back in a browser does. Can go when the program
//    follows every new window's page in a view of its own and gives the main
//    window that view (as it does for redirectors, take_view) also for pages
//    whose address names no other site.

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
