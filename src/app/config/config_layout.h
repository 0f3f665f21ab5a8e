#pragma once
// How the configuration records read from JSON: a field table each, in the
// documents' field order.

#include "app/config/host_settings.h"
#include "app/config/mivo_config.h"
#include "util/json_reader.h"

namespace sorvani::json {

template <class T>
struct Layout<config::PlatformSpecific<T>> {
  using R = config::PlatformSpecific<T>;
  static constexpr std::string_view name = "PlatformSpecific";
  static constexpr Field<R> fields[] = {
      field<&R::macos>("macos"),
      field<&R::linux>("linux"),
      field<&R::windows>("windows"),
  };
};

template <>
struct Layout<config::WindowConfig> {
  using R = config::WindowConfig;
  static constexpr std::string_view name = "WindowConfig";
  static constexpr Field<R> fields[] = {
      field<&R::url>("url"),           field<&R::transparent>("transparent"), field<&R::fullscreen>("fullscreen"),
      field<&R::width>("width"),       field<&R::height>("height"),           field<&R::resizable>("resizable"),
      field<&R::url_type>("url_type"),
  };
};

template <>
struct Layout<config::MivoConfig> {
  using R = config::MivoConfig;
  static constexpr std::string_view name = "MivoConfig";
  static constexpr Field<R> fields[] = {
      field<&R::windows>("windows"),
      field<&R::user_agent>("user_agent"),
      field<&R::menu>("menu"),
      field<&R::system_tray>("system_tray"),
  };
};

// Everything but the product name belongs to the shell's compiled copy and is skipped.
template <>
struct Layout<config::HostSettings> {
  using R = config::HostSettings;
  static constexpr std::string_view name = "HostSettings";
  static constexpr Field<R> fields[] = {
      field<&R::product_name>("product_name"),
  };
};

}  // namespace sorvani::json
