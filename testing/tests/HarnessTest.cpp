#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <omniORB4/CORBA.h>
#include <stdexcept>

using namespace Brinewright::Testing;

TEST(TempDirTest, WritesInsideAndIsRemoved) {
  std::string path;
  {
    TempDir dir;
    path = dir.Path();
    const std::string f = dir.Write("a/b.txt", "hello");
    EXPECT_EQ(ReadFile(f), "hello");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDirTest, TwoDirectoriesDiffer) {
  TempDir a, b;
  EXPECT_NE(a.Path(), b.Path());
}

class NamingFixtureTest : public NamingServiceTest {};

TEST_F(NamingFixtureTest, OrbResolvesTheNamingService) {
  ArgV args(naming->OrbArgs());
  CORBA::ORB_var orb = CORBA::ORB_init(args.argc(), args.argv());
  CORBA::Object_var obj = orb->resolve_initial_references("NameService");
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
  ASSERT_FALSE(CORBA::is_nil(root));
  CosNaming::Name name;
  name.length(1);
  name[0].id = "probe";
  name[0].kind = "";
  CosNaming::NamingContext_var ctx = root->bind_new_context(name);
  CORBA::Object_var found = root->resolve(name);
  EXPECT_FALSE(CORBA::is_nil(found));
  orb->destroy();
}

TEST(ChildProcessTest, StopEndsAProgramThatIgnoresNothing) {
  TempDir dir;
  ChildProcess p({"sleep", "100"}, dir.File("log"));
  EXPECT_TRUE(p.Running());
  p.Stop();
  EXPECT_FALSE(p.Running());
}

// Guards put back exactly what was there: a value, or no variable at all.
TEST(ScopedTest, EnvironmentAndDirectoryComeBack) {
  ::unsetenv("TARVO_HARNESS_PROBE");
  {
    const ScopedEnv set("TARVO_HARNESS_PROBE", "one");
    EXPECT_STREQ(std::getenv("TARVO_HARNESS_PROBE"), "one");
    {
      const ScopedEnv cleared("TARVO_HARNESS_PROBE", std::nullopt);
      EXPECT_EQ(std::getenv("TARVO_HARNESS_PROBE"), nullptr);
    }
    EXPECT_STREQ(std::getenv("TARVO_HARNESS_PROBE"), "one");
  }
  EXPECT_EQ(std::getenv("TARVO_HARNESS_PROBE"), nullptr);

  const std::filesystem::path before = std::filesystem::current_path();
  TempDir dir;
  {
    const ScopedWorkingDirectory here(dir.Path());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.Path()));
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_EQ(ThrownText<std::runtime_error>([&] {
              ScopedWorkingDirectory(dir.File("none"));
            }).rfind("ScopedWorkingDirectory: cannot enter " + dir.File("none"), 0),
            0u);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(ScopedTest, TimeZoneReachesTheCLibraryBothWays) {
  const ScopedTZ outer("UTC0");
  {
    const ScopedTZ inner("XXX-5");
    EXPECT_EQ(::timezone, -5 * 3600);
  }
  EXPECT_EQ(::timezone, 0);
}

TEST(ThrownTextTest, MessageOrNothing) {
  EXPECT_EQ(ThrownText([] { throw std::invalid_argument("bad"); }), "bad");
  EXPECT_EQ(ThrownText([] {}), "(nothing thrown)");
  EXPECT_THROW(ThrownText<std::invalid_argument>([] { throw std::runtime_error("other"); }),
               std::runtime_error);
}
