#pragma once
// The application's data folder: the product name inside the user's
// configuration folder, made at start when it is missing. The user's base
// folders are made too when missing, private (0700), as the XDG Base
// Directory rules ask: on a fresh account there is no ~/.config yet.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace sorvani {

// $HOME when it is set and not empty; with `or_account`, else the home of the
// account in the password database (a session may start without HOME).
std::optional<std::filesystem::path> home_dir(bool or_account = false);

// $XDG_CONFIG_HOME when it is set and absolute, else .config in `home`.
std::filesystem::path config_dir_for(const std::filesystem::path& home);

// $XDG_CONFIG_HOME when it is set and absolute, else $HOME/.config; none
// without either.
std::optional<std::filesystem::path> user_config_dir();

// $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share; none
// without either. The web view keeps its storage there.
std::optional<std::filesystem::path> user_data_dir();

// The data folder for `product_name`, made when nothing stands at its path
// yet, after the configuration base it is in. Any entry there, even a plain
// file, counts as present. The error is the message the program stops with.
Result<std::filesystem::path> prepare_data_dir(std::string_view product_name);

// Makes the data base when it is missing. A base is made without parents:
// $XDG_DATA_HOME (or $XDG_CONFIG_HOME) only where its parent exists; under
// $HOME the folders down to the default, but never $HOME itself.
Status prepare_user_data_base();

// prepare_data_dir for the host settings' product name, and the data base;
// stops the program when the data folder fails, and without a message of its
// own when the settings name no product.
std::filesystem::path get_data_dir(const std::optional<std::string>& product_name);

}  // namespace sorvani
