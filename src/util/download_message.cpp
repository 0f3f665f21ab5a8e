/*
 * Picks a notice from one of two parallel tables, by the language in force at the call.
 */
#include "util/download_message.h"

#include <string_view>

#include "util/translation.h"

namespace sorvani {
namespace {

// Both tables follow the order of DownloadMessageKind, whose value is the index: Failure is 2.
constexpr std::string_view kEnglish[] = {
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Download failed, please check your network connection~",
};
constexpr std::string_view kChinese[] = {
    "开始下载中~",
    "下载成功，已保存到下载目录~",
    "下载失败，请检查你的网络连接~",
};

}  // namespace

std::string get_download_message(DownloadMessageKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return std::string(wants_chinese() ? kChinese[index] : kEnglish[index]);
}

}  // namespace sorvani
