/*
 * Checks the sign-on helpers that read settings, with the registry reset before each fixture test.
 * Port, library, job priority and the configured flag come from the registry. User and password
 * become Windows-1252 logon parameters or a refusal. A security reply fed through a buffer channel
 * maps to a rights answer. Version texts compare by their dotted numbers. Each table-driven test
 * loops over its cases and tags a failure with the case's name or inputs.
 */
#include <gtest/gtest.h>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/host/HostChannel.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/HostRequests.h"
#include "foundation/settings/RegistryUtils.h"
#include "foundation/host/SignOn.h"
#include "foundation/VersionInfo.h"
#include "tests/support/TestEnv.h"

namespace {

class SignOnTest : public ::testing::Test {
 protected:
  // The tests first expect the default values, so the registry is reset before each one.
  void SetUp() override { testenv::ResetRegistry(); }
  TRegistry reg;
};

TEST_F(SignOnTest, ConnectionParametersFromTheSettings) {
  // Names and port texts pair by position. alpha gets 3000, while beta's "x" falls back to 2015,
  // as an unlisted name does. "ALPHA" does not match alpha.
  const TSystemAddresses systems{{"alpha", "beta", "gamma"}, {"3000", "x", "2016"}};
  struct {
    const char* System;
    int Port;
  } ports[] = {{"alpha", 3000}, {"beta", 2015}, {"gamma", 2016}, {"typed.example", 2015}, {"ALPHA", 2015}};
  for (const auto& c : ports) EXPECT_EQ(SystemPort(reg, systems, c.System), c.Port) << c.System;
  // A system that is not listed connects to DftPort.
  WriteRegInteger(reg, HKEY_CURRENT_USER, kTcpKey, "DftPort", 4000);
  // Once DftPort is 4000, the unlisted name gets 4000 instead of 2015.
  EXPECT_EQ(SystemPort(reg, systems, "typed.example"), 4000);

  EXPECT_EQ(SignOnLibrary(reg), "QZ_PCVLX4");
  WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Environment, "TestLibrary", "QZ_TESTLIB");
  EXPECT_EQ(SignOnLibrary(reg), "QZ_PCVLX4");  // only while switched on
  WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::Environment, "UseTestLibrary", true);
  EXPECT_EQ(SignOnLibrary(reg), "QZ_TESTLIB");
  // Job priority is "*SAME" until a JobPriority value exists under the Poller key.
  EXPECT_EQ(SignOnJobPriority(reg), "*SAME");
  WriteRegString(reg, HKEY_CURRENT_USER, "\\Software\\HGSD\\Bramwick\\Poller\\Pellar", "JobPriority", "20");
  EXPECT_EQ(SignOnJobPriority(reg), "20");

  // "127.0.0.1" as the default system, or none, means not configured.
  EXPECT_FALSE(CommunicationsConfigured(reg));
  WriteRegString(reg, HKEY_CURRENT_USER, kCommsKey, "DefaultSys", "127.0.0.1");
  EXPECT_FALSE(CommunicationsConfigured(reg));
  WriteRegString(reg, HKEY_CURRENT_USER, kCommsKey, "DefaultSys", "alpha");
  EXPECT_TRUE(CommunicationsConfigured(reg));
}

TEST_F(SignOnTest, LogonTextGoesAsWindows1252OrIsRefused) {
  const TSystemAddresses systems{{"alpha"}, {"2015"}};
  struct {
    const char* User;
    const char* Password;
    bool Refused;
    std::string SentUser, SentPassword;
  } cases[] = {
      {"jsmith", "secret", false, "JSMITH", "secret"},
      {"müller", "pässwörd€", false, "M\xfcLLER", "p\xe4ssw\xf6rd\x80"},  // one byte each, case of ü kept
      {"jsmith", "пароль", true, "", ""},                                // no Windows-1252 bytes
      {"用户", "x", true, "", ""},
  };
  for (const auto& c : cases) {
    TSignOnParams p;
    // An empty return means the text was accepted and p is filled; any other text is the refusal.
    // The user ID is upper-cased and the password keeps its case. € becomes the single byte 0x80.
    const std::string refused = MakeSignOnParams(reg, systems, {"alpha", c.User, c.Password}, "VL_FSRV",
                                                 "4.29 20060504", p);
    EXPECT_EQ(!refused.empty(), c.Refused) << c.User << " " << c.Password;
    if (c.Refused) continue;
    EXPECT_EQ(p.UserID, c.SentUser);
    EXPECT_EQ(p.Password, c.SentPassword);
    EXPECT_EQ(p.Host, "alpha");
    EXPECT_EQ(p.ServerProgram, "VL_FSRV");
  }
}

// A reply is an eight-letter code, a two-letter status and a five-digit length, then the record. A
// short but complete record fails and leaves the session intact. An unknown code, or fewer bytes
// than the length announces (20 of 148), fails and marks the session broken.
TEST(RightsAnswerTest, OnlyAWholeSecurityRecordGrants) {
  TUserSecurityRecord record;
  record.Name = "JSMITH";
  const std::string whole = record.Format();
  struct {
    const char* Name;
    std::string Reply;
    TRightsAnswer Answer;
    bool Broken;
  } cases[] = {
      {"record", "SECURITY  00148" + whole, TRightsAnswer::Granted, false},
      {"not authorised", "SECURITYER00144" + std::string(144, ' '), TRightsAnswer::NotAuthorised, false},
      {"invalid", "SECURITYE1     " + std::string(144, ' '), TRightsAnswer::InvalidSecurity, false},
      {"short record", "SECURITY  00100" + whole.substr(0, 100), TRightsAnswer::Failed, false},
      {"unknown code", "SECURE    00148" + whole, TRightsAnswer::Failed, true},
      {"cut off", "SECURITY  00148" + whole.substr(0, 20), TRightsAnswer::Failed, true},
  };
  for (const auto& c : cases) {
    TBufferChannel channel;
    channel.Feed(c.Reply);
    TUserSecurityRecord got;
    THostReply reply;
    EXPECT_EQ(RetrieveUserRights(channel, got, &reply), c.Answer) << c.Name;
    EXPECT_EQ(reply.SessionBroken(), c.Broken) << c.Name;
  }
}

TEST(VersionCompareTest, DottedNumbersBeforeTheFirstBlank) {
  struct {
    const char* Offered;
    const char* Own;
    bool Newer;
  } cases[] = {
      {"4.30 20070101", "4.29.31", true},  {"4.100", "4.29", true},        {"4.29 20060504", "4.29.31", false},
      {"4.29.31", "4.29.31", false},       {"4.29.32", "4.29.31", true},   {"4.29.31", "4.29 20060504", true},
      {"5", "4.29.31", true},              {"4.9", "4.10", false},         {"", "4.29.31", false},
      {"  4.30", "4.29.31", true},         {"4.x.1", "4.0.0", true},       {"4.29.31 ", "4.29.31", false},
  };
  // "4.100" beats "4.29" because parts compare as numbers, and "4.9" loses to "4.10". "4.29.31"
  // beats "4.29 20060504" because the text after the blank is ignored, and the longer list of
  // parts wins when the shared parts are equal.
  for (const auto& c : cases) EXPECT_EQ(IsNewerVersion(c.Offered, c.Own), c.Newer) << c.Offered << " / " << c.Own;
  EXPECT_EQ(PcVersionText(ParseFileVersion("4.2.9.31")), "4.29.31");
}

}  // namespace
