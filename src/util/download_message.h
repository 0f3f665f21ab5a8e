#pragma once
// The texts of the download notices, in English or Chinese.

#include <string>

namespace sorvani {

enum class DownloadMessageKind { Start, Success, Failure };

// The notice for `kind`, in Chinese when LANG starts with "zh", else in
// English. LANG is read at every call.
std::string get_download_message(DownloadMessageKind kind);

}  // namespace sorvani
