#pragma once
// Values fixed when the program is built, generated from the host-settings document.

#include "shell/host_context.h"

namespace sorvani::build {

// True only in the end-to-end test builds: they trust the test site's
// self-signed certificate. A release build has no such switch.
extern const bool kTestBuild;

shell::HostContext host_context();

}  // namespace sorvani::build
