#pragma once
// What the program and its module in the web process say to each other: the
// engine's user messages, by name, and the module's start-up data.

namespace sorvani::shell::gtk::web_process_messages {

// Window to its page: give back the memory the engine would give back when the
// system runs low. The reply is named kReleased or kUnsupported.
inline constexpr const char* kReleaseMemory = "sorvani.release-memory";
inline constexpr const char* kReleased = "sorvani.released";
// This build of the engine offers no way to do it.
inline constexpr const char* kUnsupported = "sorvani.unsupported";

// Page to its window: a call through the page bridge. Parameters "(sh)": the
// origin of the document that called, as the module saw it, and the handle of
// a sealed memory file in the message's fd list holding the framed call (see
// shell/call_framing.h). The reply, kPageCallReply, is "(bay)": whether the
// call succeeded, and the JSON text of its value or reason.
inline constexpr const char* kPageCall = "sorvani.page-call";
inline constexpr const char* kPageCallFormat = "(sh)";
inline constexpr const char* kPageCallReply = "sorvani.page-call-reply";
inline constexpr const char* kPageCallReplyFormat = "(bay)";

// What the module is started with, "(asb)": the origins (scheme://host[:port])
// whose documents get the page bridge, and whether it has its test hooks (test
// builds only, see bridge.js).
inline constexpr const char* kStartFormat = "(asb)";

// The module's file name, in each folder the program looks in.
inline constexpr const char* kModuleFileName = "sorvani-web-process.so";

}  // namespace sorvani::shell::gtk::web_process_messages
