#include "foundation/forms/Sysname1.h"
#include "tests/viewer/ViewerTestSupport.h"

namespace {

using namespace viewertest;

class LogonBytesTest : public ViewerFixture {};

// The typed user ID and password reach the host as Windows-1252 bytes, one a
// character, converted once; the user ID as the logon dialog shows the host's
// (trimmed, upper case).
TEST_F(LogonBytesTest, TypedLogonTextReachesTheHostAsOneByteACharacter) {
  sim->Sim->AddUser("JOS\xC9", "p\xE4ssw\xF6rd\x80");
  TMain& m = Show();
  SignOn(" jos\u00e9 ", "p\u00e4ssw\u00f6rd\u20ac");
  EXPECT_EQ(m.SysName->HostUserID(), "JOS\xC9");
  EXPECT_EQ(m.SysName->HostPassword(), "p\xE4ssw\xF6rd\x80");
  const auto sessions = sim->Sim->Sessions();
  ASSERT_FALSE(sessions.empty());
  EXPECT_EQ(sessions.back().UserID, "JOS\xC9");
  EXPECT_EQ(sessions.back().Password, "p\xE4ssw\xF6rd\x80");
  EXPECT_TRUE(sessions.back().SignedOn);
  EXPECT_NE(m.StatusText(0), "Error connecting: 1007");
}

}  // namespace
