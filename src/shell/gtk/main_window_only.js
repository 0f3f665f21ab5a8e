// The test the program's user scripts (the page scripts and the page bridge)
// run behind: true in a page of the main window, false in a page of a window
// that a page opened, which the engine gives its opener's user scripts
// (webkit_quirks.h, I). The main window's view was opened by no page and has
// the toolbar a view has by default; a window a page opens has an opener, or
// else (noopener, or its page cut the link) no toolbar unless it asked for one.
window.toolbar.visible && window.top.opener === null
