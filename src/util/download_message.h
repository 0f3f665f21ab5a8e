#pragma once
// The texts of the download notices, in English or Chinese.

#include <string>

namespace sorvani {

enum class DownloadMessageKind { Start, Success, Failure };

// The notice for `kind`, in Chinese or English by the same rule as the
// program's other texts (wants_chinese), read at every call.
std::string get_download_message(DownloadMessageKind kind);

}  // namespace sorvani
