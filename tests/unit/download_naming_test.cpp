/*
 * Checks the two steps that turn a wished-for file name into a path: download_file_name reduces it
 * to a single name of limited length, and check_file_or_append adds or raises a number while the
 * path is taken. The numbering tests use real files, folders and links in a temporary folder,
 * since the result depends on what exists there. Two further tests join both steps, to show that
 * the path stays in the folder and still fits on disk once numbered.
 */
#include "util/download_naming.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

using testing::TempFolder;

struct NumberingCase {
  std::string asked;
  // Entries made first: "name" a file, "name/" a folder, "name->target" a link.
  std::vector<std::string> existing;
  std::string expected;
};

// The link's target is stored as written and is resolved from the folder holding the link, so
// "linked.pdf->target.pdf" points at its neighbour.
void make_entry(const TempFolder& folder, const std::string& entry) {
  if (const auto arrow = entry.find("->"); arrow != std::string::npos) {
    std::filesystem::create_symlink(entry.substr(arrow + 2), folder / entry.substr(0, arrow));
  } else if (entry.ends_with('/')) {
    std::filesystem::create_directory(folder / entry);
  } else {
    testing::write_text_file(folder / entry, "x");
  }
}

TEST(CheckFileOrAppend, NumbersTakenNames) {
  // The number goes before the last extension. Digits after the last hyphen are raised if they fit
  // in 32 unsigned bits: 007 becomes 8 without its zeros, and 4294967295 wraps to 0. 4294967296
  // does not fit, so it is treated as text and gets "-1". A leading dot, as in ".profile", does
  // not start an extension.
  const std::vector<NumberingCase> cases = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report-1.pdf"},
      {"report.pdf", {"report.pdf", "report-1.pdf"}, "report-2.pdf"},
      {"report.pdf", {"report.pdf", "report-1.pdf", "report-2.pdf"}, "report-3.pdf"},
      {"report.pdf", {"report.pdf", "report-1.pdf/"}, "report-2.pdf"},
      {"my-file.pdf", {"my-file.pdf"}, "my-file-1.pdf"},
      {"photo.tar.gz", {"photo.tar.gz"}, "photo.tar-1.gz"},
      {"report-2023.pdf", {"report-2023.pdf"}, "report-2024.pdf"},
      {"a-007.txt", {"a-007.txt"}, "a-8.txt"},
      {"a-.txt", {"a-.txt"}, "a--1.txt"},
      {"archive.", {"archive."}, "archive-1."},
      {"x-4294967295.txt", {"x-4294967295.txt"}, "x-0.txt"},
      {"x-4294967296.txt", {"x-4294967296.txt"}, "x-4294967296-1.txt"},
      {"x-+5.txt", {"x-+5.txt"}, "x-6.txt"},
      {"README", {"README"}, "README-1"},
      {"README", {"README", "README-1"}, "README-2"},
      {".profile", {".profile"}, ".profile-1"},
      // A link counts when its target exists, and only then.
      {"linked.pdf", {"target.pdf", "linked.pdf->target.pdf"}, "linked-1.pdf"},
      {"dangling.pdf", {"dangling.pdf->missing.pdf"}, "dangling.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    TempFolder folder;
    for (const auto& entry : c.existing) make_entry(folder, entry);
    EXPECT_EQ(check_file_or_append(folder / c.asked), folder / c.expected);
  }
}

TEST(CheckFileOrAppend, DotsInTheFolderAreNotAnExtension) {
  TempFolder folder;
  // If the last dot were sought in the whole path, the one in "v1.2" would be found and the number
  // would land in the folder's name.
  testing::write_text_file(folder / "v1.2/README", "x");
  EXPECT_EQ(check_file_or_append(folder / "v1.2/README"), folder / "v1.2/README-1");
}

TEST(DownloadFileName, TurnsPathSeparatorsIntoUnderscores) {
  // Separators become underscores and zero bytes vanish before leading dots are removed:
  // "..\..\x.pdf" turns into ".._.._x.pdf" and then "_.._x.pdf". A name with nothing left becomes
  // "download". The strings with a length given keep their zero byte, which would otherwise end
  // them.
  const struct {
    std::string filename;
    std::string expected;
  } cases[] = {
      {"x.pdf", "x.pdf"},
      {"Report 2026/12/18.pdf", "Report 2026_12_18.pdf"},
      {"Report 2026\\12\\18.pdf", "Report 2026_12_18.pdf"},
      {"sub/dir/x.pdf", "sub_dir_x.pdf"},
      {"/etc/x.pdf", "_etc_x.pdf"},
      {"../x.pdf", "_x.pdf"},
      {"..\\..\\x.pdf", "_.._x.pdf"},
      {"C:\\Users\\me\\x.pdf", "C:_Users_me_x.pdf"},
      {"mixed/and\\back.pdf", "mixed_and_back.pdf"},
      {"dir/", "dir_"},
      {"/", "_"},
      {"\\", "_"},
      {"a/..", "a_.."},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {std::string("a\0b.pdf", 7), "ab.pdf"},
      {std::string("a/\0/b.pdf", 9), "a__b.pdf"},
      {std::string(".\0.", 3), "download"},
      // Other characters are kept as they are.
      {"r\u00e9sum\u00e9: 50% <final>.pdf", "r\u00e9sum\u00e9: 50% <final>.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    const std::string name = download_file_name(c.filename);
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\\'), std::string::npos);
  }
}

TEST(DownloadFileName, ANameWithSeparatorsStaysInTheFolder) {
  TempFolder folder;
  for (const char* wished : {"../escape.pdf", "/etc/escape.pdf", "sub/dir/x.pdf", "..\\escape.pdf"}) {
    SCOPED_TRACE(wished);
    const std::string path = check_file_or_append(folder / download_file_name(wished));
    // Comparing the parent folder catches an escape upwards as well as a subfolder.
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(folder.path()));
  }
}

TEST(DownloadFileName, ShortensLongNamesBeforeTheExtensionOnCharacterBoundaries) {
  // 1 + 150 * 3 bytes of stem: the cut falls inside a three-byte character.
  std::string han;
  for (int i = 0; i < 150; ++i) han += "\xE6\x96\x87";
  const std::string shortened = download_file_name("a" + han + ".txt");
  std::string expected_stem = "a";
  // 79 characters make a stem of 1 + 79 * 3 = 238 bytes, 242 with ".txt". One more character would
  // give 245.
  for (int i = 0; i < 79; ++i) expected_stem += "\xE6\x96\x87";
  EXPECT_EQ(shortened, expected_stem + ".txt");

  // An extension too long to keep is cut with the rest.
  const std::string long_extension = download_file_name("a." + std::string(300, 'x'));
  // The exact length is left open; what matters is that the start is kept and the result stays
  // below 255 bytes.
  EXPECT_EQ(long_extension, "a." + std::string(long_extension.size() - 2, 'x'));
  EXPECT_LT(long_extension.size(), 255u);
}

TEST(DownloadFileName, ALongNameStillFitsOnDiskOnceNumbered) {
  TempFolder folder;
  const std::string name = download_file_name(std::string(400, 'n') + ".pdf");
  ASSERT_LT(name.size(), 400u);
  // O_EXCL makes open fail if the name exists. The first pass creates the plain name, the second
  // the numbered one, so both are shown to be free and short enough for the file system.
  std::string numbered = folder / name;
  for (int i = 0; i < 2; ++i) {
    const int fd = ::open(numbered.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << numbered;
    ::close(fd);
    numbered = check_file_or_append(numbered);
  }
  // The widest number there is.
  const std::string widest = folder / (name.substr(0, name.size() - 4) + "-4294967295.pdf");
  const int fd = ::open(widest.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace sorvani
