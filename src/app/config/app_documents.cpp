/*
 * Parses the two configuration texts into one pair. A failure in the application configuration
 * returns at once, so the host settings go unread and the error names only the first bad document.
 */
#include "app/config/app_documents.h"
#include "app/config/config_layout.h"
#include "util/json_reader.h"

namespace sorvani {

Result<AppDocuments> read_app_documents(std::string_view app_config, std::string_view host_settings) {
  auto config = json::read<config::MivoConfig>(app_config);
  if (!config) return make_error("Failed to parse mivo config: " + config.error_message());
  auto settings = json::read<config::HostSettings>(host_settings);
  if (!settings) return make_error("Failed to parse host settings: " + settings.error_message());
  return AppDocuments{std::move(config).value(), std::move(settings).value()};
}

}  // namespace sorvani
