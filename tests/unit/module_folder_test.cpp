// Which folders the program takes code from: its own or root's, and writable
// by nobody else.

#include "util/module_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

using testing::TempFolder;
using testing::write_text_file;

class ModuleFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(folder.path().c_str(), 0755);
    write_text_file(module(), "code");
    ::chmod(module().c_str(), 0644);
  }
  std::string module() const { return folder / "module.so"; }
  Status check() const { return check_module_folder(folder.path(), ".so", {::geteuid()}); }

  TempFolder folder;
};

TEST_F(ModuleFolderTest, TheProgramsOwnFolderIsTaken) {
  const Status checked = check();
  EXPECT_TRUE(checked) << checked.error_message();
  // Other files are not the engine's to load, whatever they are.
  write_text_file(folder / "notes.txt", "");
  ::chmod((folder / "notes.txt").c_str(), 0666);
  EXPECT_TRUE(check());
}

TEST_F(ModuleFolderTest, AFolderOthersOrTheGroupCanWriteIsRefused) {
  const struct {
    mode_t mode;
    std::string says;
  } cases[] = {{0777, "is writable by others"}, {0757, "is writable by others"}, {0775, "is writable by its group"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(folder.path().c_str(), c.mode), 0);
    const Status checked = check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error_message(), folder.path() + " " + c.says);
  }
  // A sticky folder is still one others can put a module into.
  ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
  EXPECT_FALSE(check());
}

TEST_F(ModuleFolderTest, AModuleOthersCanChangeIsRefused) {
  ASSERT_EQ(::chmod(module().c_str(), 0666), 0);
  const Status checked = check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error_message(), module() + " is writable by others");
}

TEST_F(ModuleFolderTest, ALinkedFolderIsCheckedWhereItLeads) {
  TempFolder elsewhere;
  const std::string link = elsewhere / "link";
  std::filesystem::create_symlink(folder.path(), link);
  EXPECT_TRUE(check_module_folder(link, ".so", {::geteuid()}));
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  EXPECT_FALSE(check_module_folder(link, ".so", {::geteuid()}));
}

TEST_F(ModuleFolderTest, AnotherUsersFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
  ASSERT_EQ(::chown(folder.path().c_str(), 12345, 12345), 0);
  const Status checked = check_module_folder(folder.path(), ".so", {1000});
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error_message(), folder.path() + " belongs to another user (uid 12345)");
  EXPECT_TRUE(check_module_folder(folder.path(), ".so", {12345})) << "the program's owner";
  ASSERT_EQ(::chown(folder.path().c_str(), 0, 0), 0);
  EXPECT_TRUE(check_module_folder(folder.path(), ".so", {1000})) << "root's";
}

TEST_F(ModuleFolderTest, AMissingFolderIsRefused) {
  EXPECT_FALSE(check_module_folder(folder / "missing", ".so", {::geteuid()}));
}

}  // namespace
}  // namespace sorvani
