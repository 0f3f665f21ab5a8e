#pragma once
// How the host commands' argument records read from the page's JSON: a field
// table each, in wire order (also the order of the list form).

#include "app/invoke/commands.h"
#include "util/json_reader.h"

namespace sorvani::json {

template <>
struct Layout<invoke::DownloadFileParams> {
  using R = invoke::DownloadFileParams;
  static constexpr std::string_view name = "DownloadFileParams";
  static constexpr Field<R> fields[] = {
      field<&R::url>("url"),
      field<&R::filename>("filename"),
  };
};

// `binary` is the byte kind: a list of integers 0 to 255, or a typed array the
// page bridge carried raw beside the JSON.
template <>
struct Layout<invoke::BinaryDownloadParams> {
  using R = invoke::BinaryDownloadParams;
  static constexpr std::string_view name = "BinaryDownloadParams";
  static constexpr Field<R> fields[] = {
      field<&R::filename>("filename"),
      field<&R::binary>("binary"),
  };
};

}  // namespace sorvani::json
