/*
 * Checks the companion helpers without a window: the distribution command built from a
 * spooled-file key and a TDistributionPrompt, the file name sent for each file type, the
 * simulator's parser that accepts only commands in the exact shape the builder makes, and the
 * lookup of the console, extraction and monitor programs. The parser serves as the judge that
 * typed values come back unchanged and that keywords are neither added nor lost.
 */
#include "viewer/Companions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/settings/ConfigSettings.h"
#include "foundation/Helpers1.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/DistributionHandlers.h"

namespace {

// The key of QSYSPRT 000001 in job 123456/JSMITH/PAYROLL.
const std::string kKey =
    PadText("QSYSPRT", 10) + "000001" + PadText("PAYROLL", 10) + PadText("JSMITH", 10) + "123456";

TEST(CompanionsTest, TheDistributionCommandOfASpooledFile) {
  TDistributionPrompt p;  // print format, all pages, *SPLF, *NONE
  // With defaults every keyword is present except ENDPAGE and SUBJECT, which appear only with a
  // page range and a subject.
  EXPECT_EQ(DistributionCommand(kKey, p, "*SCS"),
            "QZ_BRAMWCK/ZKVNSPLF FILE(QSYSPRT) JOB(123456/JSMITH/PAYROLL) SPLNBR(000001) FORMAT(*FILE) "
            "STARTPAGE(*ALL) PCFILE('&N') PCPATH(*NONE) EMAILADDR(*NONE) EMGROUP(*NONE) INCLUDE(*NO) "
            "CRTUNIQ(*NO) RUNQUILL('*NONE') GTINFILE('*SPLF') GTOUTFILE('*NONE') ZIPFILE('*NONE') ZIPPWD(*NONE) "
            "ACTION(*NONE) USRDTAVAL(*NONE)");

  // Index 0 gives FORMAT(*RPT) and index 2 FORMAT(*RICH).
  p.FormatIndex = 0;
  // Pages 2 to 7 put ENDPAGE(7) right after STARTPAGE(2).
  p.FromPage = 2;
  p.ToPage = 7;
  // A path is sent quoted, where its absence is the bare *NONE.
  p.PathName = "/srv/reports";
  p.EmailSubject = "Month end";
  // CreateUnique turns CRTUNIQ to *YES, and the subject lands between EMGROUP and INCLUDE.
  p.CreateUnique = true;
  const std::string c = DistributionCommand(kKey, p, "*SCS");
  EXPECT_NE(c.find(" FORMAT(*RPT) STARTPAGE(2) ENDPAGE(7) PCFILE('&N') PCPATH('/srv/reports') "), std::string::npos);
  EXPECT_NE(c.find(" EMGROUP(*NONE) SUBJECT('Month end') INCLUDE(*NO) CRTUNIQ(*YES) "), std::string::npos);
  p.FormatIndex = 2;
  EXPECT_NE(DistributionCommand(kKey, p, "*SCS").find(" FORMAT(*RICH) "), std::string::npos);
}

TEST(CompanionsTest, TheFileNameIsAdjustedForEachRowOnly) {
  struct Case {
    const char* typed;
    const char* type;
    const char* sent;
  } cases[] = {{"*SPLF", "*SCS", "&N"},         {" *SPLF ", "*SCS", "&N"},     {"*SPLF", "*AFPDS", "&N.tif"},
               {"pay.txt", "*AFPDS", "pay.tif"}, {"a.b/pay", "*AFPDS", "a.b/pay.tif"}, {"pay.txt", "*SCS", "pay.txt"},
               {"&N", "*AFPDS", "&N.tif"},       {"&N", "*USERASCII", "&N"}};
  // *SPLF, even padded, becomes &N; for *AFPDS the name gets .tif, replacing an extension only
  // after the last slash, so pay.txt becomes pay.tif while a.b/pay becomes a.b/pay.tif; other
  // types keep the typed name.
  for (const Case& c : cases) EXPECT_EQ(DistributionFileName(c.typed, c.type), c.sent) << c.typed << " " << c.type;
}

// Whatever is typed arrives at the host as typed (cut to the field's
// width) and never adds, removes or moves a keyword.
TEST(CompanionsTest, TypedValuesArriveAsTypedAndNeverAlterTheCommand) {
  // Apostrophes and parentheses in these values would, passed through raw, close a value and start
  // a new keyword; the parse must still find 19 items, each value as typed.
  const std::string nasty = "a') ACTION(*DELETE) X('b c";
  TDistributionPrompt p;
  p.FileName = "it's (mine)";
  p.PathName = "/srv/o'brien (2)/x y";
  p.EmailAddress = "jo@x.com) ACTION(*DELETE";
  p.EmailGroup = "A B'C";
  p.EmailSubject = nasty;
  p.Runquill = nasty;
  p.InputFile = "in ''put";
  p.OutputFile = "out)put";
  p.ZipFile = "z'(";
  p.ZipPassword = "p w')(";
  p.PostOption = "*SAVE";
  p.UserData = "u'd) (x";
  const auto items = hostsim::ParseDistributionCommand(DistributionCommand(kKey, p, "*SCS"));
  ASSERT_TRUE(items);
  std::map<std::string, std::string> got(items->begin(), items->end());
  EXPECT_EQ(items->size(), 19u);  // no ENDPAGE
  EXPECT_EQ(got["PCFILE"], p.FileName);
  EXPECT_EQ(got["PCPATH"], p.PathName);
  EXPECT_EQ(got["EMAILADDR"], p.EmailAddress);
  EXPECT_EQ(got["EMGROUP"], "A B'C");
  EXPECT_EQ(got["SUBJECT"], nasty);
  EXPECT_EQ(got["RUNQUILL"], nasty);
  EXPECT_EQ(got["GTINFILE"], p.InputFile);
  EXPECT_EQ(got["GTOUTFILE"], p.OutputFile);
  EXPECT_EQ(got["ZIPFILE"], p.ZipFile);
  EXPECT_EQ(got["ZIPPWD"], p.ZipPassword);
  EXPECT_EQ(got["ACTION"], "*SAVE");
  EXPECT_EQ(got["USRDTAVAL"], p.UserData);

  // Values are cut to their width before their apostrophes are doubled.
  p.FileName = std::string(31, 'x') + "'" + "yyyy";
  // Twelve apostrophes are cut to ten, then doubled to the twenty found below.
  p.UserData = "''''''''''''";
  // An address of only these characters is sent bare, without quotes.
  p.EmailAddress = "plain.name-1@host_x.com&*";
  const std::string c = DistributionCommand(kKey, p, "*SCS");
  EXPECT_NE(c.find("PCFILE('" + std::string(31, 'x') + "'''"), std::string::npos);
  EXPECT_NE(c.find("USRDTAVAL('" + std::string(20, '\'') + "')"), std::string::npos);
  EXPECT_NE(c.find("EMAILADDR(plain.name-1@host_x.com&*)"), std::string::npos);
  const auto cut = hostsim::ParseDistributionCommand(c);
  ASSERT_TRUE(cut);
  const std::map<std::string, std::string> cutItems(cut->begin(), cut->end());
  EXPECT_EQ(cutItems.at("PCFILE"), std::string(31, 'x') + "'");
}

TEST(CompanionsTest, TheSimulatorRefusesCommandsOutOfShape) {
  const std::string good = DistributionCommand(kKey, TDistributionPrompt{}, "*SCS");
  EXPECT_TRUE(hostsim::ParseDistributionCommand(good));
  // Refused in turn: empty text, a wrong command name, the last parenthesis cut, an extra keyword,
  // SPLNBR missing, a doubled space, an unquoted value with a space, an unclosed quote, and
  // STARTPAGE(2) with no ENDPAGE.
  const std::string broken[] = {
      "",
      "QZ_BRAMWCK/ZKVNSPLX FILE(QSYSPRT)",
      good.substr(0, good.size() - 1),
      good + " EXTRA(1)",
      good.substr(0, good.find(" SPLNBR")) + good.substr(good.find(" FORMAT")),  // SPLNBR missing
      "QZ_BRAMWCK/ZKVNSPLF  FILE(QSYSPRT)",
      [&] {
        std::string s = good;
        return s.replace(s.find("EMAILADDR(*NONE)"), 16, "EMAILADDR(a b)");
      }(),
      [&] {
        std::string s = good;
        return s.replace(s.find("PCFILE('&N')"), 12, "PCFILE('&N)");
      }(),
      [&] {
        std::string s = good;
        return s.replace(s.find("STARTPAGE(*ALL)"), 15, "STARTPAGE(2)");  // no ENDPAGE
      }(),
  };
  for (const std::string& c : broken) EXPECT_FALSE(hostsim::ParseDistributionCommand(c)) << c;
}

TEST(CompanionsTest, CompanionProgramsAreFoundWhereTheSettingsSay) {
  testenv::ResetRegistry();
  TRegistry reg;
  const auto dir = testenv::MakeDir("programs");
  const std::string appPath = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Bramwick.exe";
  // With a fresh registry no console is found and the result is empty.
  EXPECT_EQ(BramwickConsoleProgram(reg), "");
  ASSERT_EQ(WriteRegString(reg, HKEY_LOCAL_MACHINE, appPath, "Path", dir.string()), 0);
  // The App Paths folder alone gives its Bramwick/Console/Bramwick path, and a Bramwick file
  // directly in the folder is preferred once it exists.
  EXPECT_EQ(BramwickConsoleProgram(reg), dir.string() + "/Bramwick/Console/Bramwick");
  testenv::WriteFile(dir / "Bramwick", "#!/bin/sh\n");
  EXPECT_EQ(BramwickConsoleProgram(reg), dir.string() + "/Bramwick");

  // The extraction program comes from the App Paths default value until the user's Path setting
  // under cfgkey::Gth overrides it.
  ASSERT_EQ(WriteRegString(reg, HKEY_LOCAL_MACHINE, cfgkey::GathraAppPath, "", "/opt/gth/Gathra"), 0);
  EXPECT_EQ(GathraProgram(reg), "/opt/gth/Gathra");
  ASSERT_EQ(WriteRegString(reg, HKEY_CURRENT_USER, cfgkey::Gth, "Path", "/usr/local/bin/gth"), 0);
  EXPECT_EQ(GathraProgram(reg), "/usr/local/bin/gth");

  // With no VellMon in the folder the bare name is returned for a PATH search; once it exists the
  // folder's copy is returned, and a trailing slash on the folder adds no second one.
  EXPECT_EQ(MonitorProgram(dir.string()), "VellMon");
  testenv::WriteFile(dir / "VellMon", "#!/bin/sh\n");
  EXPECT_EQ(MonitorProgram(dir.string() + "/"), dir.string() + "/VellMon");
}

}  // namespace
