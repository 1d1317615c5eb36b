#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <omniORB4/CORBA.h>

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
