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
// 5. Accept-Language cannot be read, and is wrong by default. The engine's
//    network process adds the header itself, out of the program's sight, and
//    left to its default it makes it of the C library's locale alone: under
//    LANG=C.UTF-8 it sends "Accept-Language: C". The program therefore names
//    the user's languages (GLib's list) to the context and makes the header
//    from them as the engine does (request_context.cpp, util/user_languages),
//    for its own requests to carry the same one. Can go when the engine
//    offers the header it sends; the e2e test of the HTTP client's headers
//    compares the two.
//
// 6. A download's own work file. The network process writes a download into
//    <destination>.wkdownload and renames it to the destination at the end;
//    a run that dies on the way leaves it beside the program's staged file.
//    The sweep of staged files takes those too (util/staged_file.cpp).
//    Nothing to remove while the engine keeps such a file.
//
// 7. Slow downloads. The engine's own download path moves a file 8 KiB at a
//    time: each piece a write on a thread of the network process's pool and a
//    message to this process. A 1 GiB attachment from a local site takes it
//    some 22 s (0.14x curl), in the program as in a bare web view; neither
//    where the file is written (a staged file or the engine's own choice) nor
//    listening to received-data changes that (bench/web_download_bench.py
//    --variants). The program keeps the engine's path all the same: a
//    download whose request the engine has sent is finished from that answer
//    (web_downloads.cpp), since asking again is what no browser does (a
//    one-time link, an export made per request). Can go when the engine
//    writes in larger pieces; the benchmark shows it.

namespace sorvani::shell::gtk {

// Runs the main loop for a short while so the engine's last writes land.
// Call after every web view and the web context have been released.
void let_storage_writes_finish();

}  // namespace sorvani::shell::gtk
