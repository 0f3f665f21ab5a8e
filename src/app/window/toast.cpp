#include "app/window/toast.h"

#include <string>

#include "util/json_text.h"

namespace sorvani {

void show_toast(shell::Window& window, std::string_view message) {
  std::string script = "mivoToast(";
  script += json_string_literal(message);
  script += ");";
  // Nobody waits for a notice: a window that cannot take it just shows none.
  (void)window.eval(std::move(script));
}

}  // namespace sorvani
