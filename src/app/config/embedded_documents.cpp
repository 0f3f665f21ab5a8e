// Kept apart from the reading itself: the embedded texts come with the
// program's build, which unit tests do not link.
#include "app/config/app_documents.h"

#include "util/fatal.h"

namespace sorvani::embedded {
extern const std::string_view app_config;
extern const std::string_view host_settings;
}  // namespace sorvani::embedded

namespace sorvani {

AppDocuments get_mivo_config() {
  auto documents = read_app_documents(embedded::app_config, embedded::host_settings);
  if (!documents) fatal(documents.error_message());
  return std::move(documents).value();
}

}  // namespace sorvani
