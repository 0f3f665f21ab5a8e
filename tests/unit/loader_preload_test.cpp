#include "util/loader_preload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../support/temp_folder.h"

namespace sorvani {
namespace {

constexpr const char* kCompiler = "/lib/libLLVM-15.so.1";

TEST(LoaderPreload, AddsAfterTheUsersOwnAndOnlyOnce) {
  const struct {
    const char* given;  // null: unset
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, kCompiler},
      {"", kCompiler},
      {" : ", kCompiler},
      {"libm.so.6", std::string("libm.so.6 ") + kCompiler},
      {"a.so:b.so", std::string("a.so:b.so ") + kCompiler},
      // Already there, however it is separated: never twice.
      {kCompiler, std::nullopt},
      {"libm.so.6:/lib/libLLVM-15.so.1 x.so", std::nullopt},
      // A name that only starts or ends like it is another library.
      {"/lib/libLLVM-15.so.10", std::string("/lib/libLLVM-15.so.10 ") + kCompiler},
      {"x/lib/libLLVM-15.so.1", std::string("x/lib/libLLVM-15.so.1 ") + kCompiler},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given ? c.given : "(unset)");
    EXPECT_EQ(preload_adding(c.given, kCompiler), c.expected);
  }
}

TEST(LoaderPreload, GlIsMesaUnlessNvidiasDriverIsLoaded) {
  testing::TempFolder reports;
  EXPECT_TRUE(gl_is_mesa(reports / "missing"));
  EXPECT_TRUE(gl_is_mesa(reports.path()));
  std::filesystem::create_directory(reports / "nvidia");
  EXPECT_FALSE(gl_is_mesa(reports.path()));
}

}  // namespace
}  // namespace sorvani
