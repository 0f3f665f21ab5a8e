#pragma once
// The application's data folder: the product name inside the user's
// configuration folder, made at start when it is missing.

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/config/host_settings.h"
#include "util/result.h"

namespace sorvani {

// $XDG_CONFIG_HOME when it is set and absolute, else $HOME/.config; none
// without either.
std::optional<std::filesystem::path> user_config_dir();

// The data folder for `product_name`, made (that one folder, no parents) when
// nothing stands at its path yet. Any entry there, even a plain file, counts as
// present. The error is the message the program stops with.
Result<std::filesystem::path> prepare_data_dir(std::string_view product_name);

// prepare_data_dir for the settings' product name; stops the program when it
// fails, and without a message of its own when the settings name no product.
std::filesystem::path get_data_dir(config::HostSettings settings);

}  // namespace sorvani
