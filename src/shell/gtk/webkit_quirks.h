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

namespace sorvani::shell::gtk {

// Runs the main loop for a short while so the engine's last writes land.
// Call after every web view and the web context have been released.
void let_storage_writes_finish();

}  // namespace sorvani::shell::gtk
