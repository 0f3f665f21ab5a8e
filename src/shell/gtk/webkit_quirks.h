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

namespace sorvani::shell::gtk {

// Runs the main loop for a short while so the engine's last writes land.
// Call after every web view and the web context have been released.
void let_storage_writes_finish();

}  // namespace sorvani::shell::gtk
