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
//    (web_downloads.cpp), since asking again is what no browser does (a
//    one-time link, an export made per request). Can go when the engine
//    writes in larger pieces; the benchmark shows it.

namespace sorvani::shell::gtk {

// Runs the main loop for a short while so the engine's last writes land.
// Call after every web view and the web context have been released.
void let_storage_writes_finish();

}  // namespace sorvani::shell::gtk
