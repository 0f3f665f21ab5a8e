#pragma once
// Every choice the program makes on how this engine behaves inside, in one
// place. Each says what it works around, what it buys, the engine versions it
// was checked on and when it can go. The choices that lean on the engine's
// insides (an environment switch, a non-public function, what happens when)
// are gated by the running engine's version (engine_checked): outside the
// versions they were checked on the program takes the plain path, and says so
// once on stderr. The others use the engine's public API and hold whatever
// the version; they are here so that all of it reads in one place.
//
// Gated, checked on WebKitGTK 2.50 (Debian 12):
//
// A. Drawing without a GPU. Where there is no GPU the engine draws without
//    compositing, and its DMA-BUF renderer could only hand frames over in
//    shared memory. Checking whether that renderer can run sets up EGL in
//    this process, about 110 ms of work before the engine may start its web
//    process; told to use its older path (WEBKIT_DISABLE_DMABUF_RENDERER),
//    the web process starts that much sooner and holds 3.7 MiB less, and the
//    page loads about 5% sooner. The switch is an environment variable the
//    engine reads when its first view is made, so it also reaches programs
//    this one starts: those get the environment the program was given
//    (plain_launch_context). prepare_drawing_path(), apply_drawing_path().
//    Plain path: the engine's own choice. Can go when the engine skips the
//    probe itself where there is no render node.
//
// B. Idle memory release. The engine gives back what a long session grew
//    (caches, compiled code, allocator pages) only when the system runs low;
//    Linux has no public call for it. The program's module in the web process
//    calls the engine's handler for that event by its non-public name, when
//    an idle window asks (idle_memory_release.h): the web process's anonymous
//    memory drops by the memory a session grew (test_idle_memory.py reads it
//    from smaps_rollup). The window asks only when may_release_idle_memory().
//    Plain path: memory goes back under pressure alone. Can go when the
//    engine offers a public call, or frees memory of idle pages by itself.
//
// C. Storage at quit. The network process writes cookies and local storage
//    to disk a moment after a page sets them, and no call reports when it is
//    done; it finishes them when the last view and context are gone, and then
//    ends. The program watches the engine's processes from before it closes
//    its views (EngineExit) and waits for them to end, at most kStorageBound:
//    quitting takes as long as the flush (about 60 ms here, where a fixed
//    wait took 1.5 s), and a change made just before the quit is kept.
//    Plain path: the whole bound. Can go when the engine reports the end of
//    its writes.
//
// D. What a window.open asked for. The engine hands a new window's features
//    to the view the create signal returned only as that view's window
//    properties, where they are mixed with its own values: without a size
//    the geometry still comes, as 200 by 200 at 0,0, and the "popup" keyword
//    is not reported at all. The features set the properties while the
//    engine is still inside its create request; its own values arrive later,
//    as messages of the web process. watch_asked_window() records what
//    changed before the main loop turned again, which is what the page asked
//    for. The page scripts (page_events.js) give a bare "popup" as
//    "menubar=no", which means the same in the HTML standard and which the
//    properties do report. Plain path: the properties as they stand, a size
//    when they have one. Can go when the engine reports the features as given.
//
// E. Which frame a navigation is for. The navigation policy does not say; a
//    redirect's request carries the Fetch metadata the engine sends with it,
//    and Sec-Fetch-Dest is "iframe" for a frame's. is_frame_redirect() reads
//    it; a redirect without it counts as the page's own. Other navigations
//    cannot be told apart before their answer, whose policy decision does
//    say whether it is the page's (web_window.cpp: a new window's first page
//    moving on to another site by script is therefore stopped at the answer,
//    after the other site's request; a redirector's page, whose address names
//    that site, is followed in a hidden view, where a frame would count as
//    the page moving on). Plain path: every redirect is the page's own. Can
//    go when the navigation action names its frame.
//
// K. Screen sharing without the desktop's help. The engine captures a screen
//    only through the desktop portal's ScreenCast interface, whatever the
//    display server. Without it, getDisplayMedia() asks nobody and rejects
//    with "OverconstrainedError: Invalid constraint", which tells a page
//    nothing; a browser that cannot share has no getDisplayMedia at all, and
//    pages then leave their share button out or say why. The program asks
//    the portal for its ScreenCast version when the first view is set up,
//    and where there is none turns the engine's ScreenCapture feature off
//    for every view (offer_screen_sharing_where_possible): the pages made
//    after the answer (a few milliseconds where no portal is installed) have
//    no getDisplayMedia, and getUserMedia stays. Plain path: the function is
//    always there. Can go when the engine leaves it out by itself.
//
// Not gated: public API, right on any version.
//
// F. Accept-Language cannot be read, and is wrong by default. The engine's
//    network process adds the header itself, out of the program's sight, and
//    left to its default it makes it of the C library's locale alone: under
//    LANG=C.UTF-8 it sends "Accept-Language: C". The program therefore names
//    the user's languages (GLib's list) to the context and makes the header
//    from them as the engine does (request_context.cpp, util/user_languages),
//    for its own requests to carry the same one. Can go when the engine
//    offers the header it sends; the e2e test of the HTTP client's headers
//    compares the two.
//
// G. A download's own work file. The network process writes a download into
//    <destination>.wkdownload and renames it to the destination at the end;
//    a run that dies on the way leaves it beside the program's staged file.
//    The sweep of staged files takes those too (util/staged_file.cpp).
//    Nothing to remove while the engine keeps such a file.
//
// H. Slow downloads. The engine's own download path moves a file 8 KiB at a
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
// I. A page's windows run its user scripts. A page that window.open (or a
//    link with a target) makes is given its opener's user scripts, whatever
//    content manager the view returned from the create signal has: a pop-up
//    would get the page scripts and the page bridge of the main window. The
//    program's user scripts therefore run behind a test of their own
//    (main_window_only.js, applied in web_window.cpp): no opener, and the
//    toolbar a view has unless a page opened it without one. The program's
//    module in the web process makes the same test before it gives a page the
//    bridge (web_process_module.cpp), and the host takes calls from main
//    windows only. Can go when a new view's own content
//    manager is the one its pages use (check with test_sign_in.py). Not
//    gated: the test is what keeps the bridge from pop-ups, on any version.
//
// J. The page a new window's load left comes back from the back-forward
//    cache, when the engine kept it there. A same-site address asked for in
//    a new window, whose address names no other site, loads in the main
//    window; when its first page then moves on to another site by itself, the
//    window goes back (web_window.cpp, new_window_page_left). Measured on
//    2.50.6 in a bare view: a page over http (with or without
//    "Cache-Control: no-store"), or over https without no-store, comes back
//    as it was (no request, its scripts' state kept, pageshow with persisted
//    true, committed 10 to 20 ms after the go-back; also with an unload
//    handler); a page over https with no-store is loaded again and its state
//    is lost, as Back in a browser does. Going back is public API and right on
//    any version; only whether the page's state is kept depends on the
//    engine. Can go when the program follows every new window's page in a
//    view of its own and gives the main window that view (as it does for
//    redirectors, take_view) also for pages whose address names no other
//    site.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "shell/gtk/glib_ptr.h"

namespace sorvani::shell::gtk {

enum class EngineChoice {
  DrawingWithoutGpu,
  IdleMemoryRelease,
  StorageAtQuit,
  AskedWindow,
  FrameRedirect,
  ScreenSharing,
};

// Whether the running engine is one `choice` was checked on. Outside them the
// caller takes the plain path; the first time for each choice, that is said.
bool engine_checked(EngineChoice choice);

// A. Sets the drawing switch for the engine, unless the user chose. Call
// once, before any other thread runs and before the first view.
void prepare_drawing_path();
// A. The view's settings for the same path.
void apply_drawing_path(WebKitSettings* settings);
// A. A launch context for another program (the browser, a file's
// application): it starts with the environment this program was given.
GObjectPtr<GAppLaunchContext> plain_launch_context();

// B. Whether an idle window may ask its web process to give memory back.
bool may_release_idle_memory();

// C. The engine's helper processes, watched from before the last view and
// the context go; wait() returns once they have ended, or at the bound.
class EngineExit {
 public:
  static constexpr gint64 kStorageBoundMs = 1500;

  static EngineExit watch();
  ~EngineExit();
  EngineExit(EngineExit&& other) noexcept;
  EngineExit(const EngineExit&) = delete;
  EngineExit& operator=(const EngineExit&) = delete;
  EngineExit& operator=(EngineExit&&) = delete;

  // Runs the main loop meanwhile, so the engine's last messages go out.
  void wait();

 private:
  EngineExit() = default;
  struct Process {
    int pid;
    int fd;  // a pidfd, -1 when there is none
  };
  std::vector<Process> processes_;
};

// D. What a window.open asked for.
struct AskedWindow {
  bool size = false;         // a width or a height
  bool position = false;     // a left or a top other than 0
  bool bars_hidden = false;  // a menu, status, location or scroll bar hidden: a pop-up, in the standard's terms
};

// Call from the create signal's handler with the view it returns.
void watch_asked_window(WebKitWebView* new_view);

// What the page asked for `view`; complete from its ready-to-show signal on.
AskedWindow asked_window(WebKitWebView* view);

// E. A redirect in one of the page's frames rather than of the page itself.
bool is_frame_redirect(WebKitNavigationAction* action);

// K. Keeps the ScreenCapture feature of `settings` only where the desktop can
// share a screen; the first call asks the portal.
void offer_screen_sharing_where_possible(WebKitSettings* settings);

}  // namespace sorvani::shell::gtk
