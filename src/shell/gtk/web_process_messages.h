#pragma once
// What the windows and the program's module in the web process say to each
// other, as names of the engine's user messages.

namespace sorvani::shell::gtk::web_process_messages {

// Window to its page: give back the memory the engine would give back when the
// system runs low. The reply is named kReleased or kUnsupported.
inline constexpr const char* kReleaseMemory = "sorvani.release-memory";
inline constexpr const char* kReleased = "sorvani.released";
// This build of the engine offers no way to do it.
inline constexpr const char* kUnsupported = "sorvani.unsupported";

// The module's file name, in each folder the program looks in.
inline constexpr const char* kModuleFileName = "sorvani-web-process.so";

}  // namespace sorvani::shell::gtk::web_process_messages
