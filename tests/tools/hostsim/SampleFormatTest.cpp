// The sample's print data read by the formatter as the programs read a
// download: every page is found, nothing is left unrecognised, and the bold
// and underline of the reports come out as markers.

#include <gtest/gtest.h>

#include "foundation/host/HostProtocol.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolStore.h"
#include "writers/formatter1.h"

namespace {

TEST(SampleFormatTest, EveryPrintFileFormatsToItsPageCount) {
  testenv::ResetRegistry();
  const auto folder = testenv::MakeDir("sample-format");
  ASSERT_TRUE(hostsim::WriteSampleData(folder));
  hostsim::TSpoolStore store(folder);
  ASSERT_TRUE(store.Load());
  // The list request padded to 60 characters selects every file in the sample store.
  std::vector<TSplfListEntry> files = store.SelectFiles(PadText("SPLFLIST  *ALL", 60)).Entries;
  ASSERT_FALSE(files.empty());
  int bold = 0, underline = 0, formatted = 0;
  for (const TSplfListEntry& e : files) {
    // Only files whose data stream type is *SCS, padded to 10 characters, are formatted; other
    // files are skipped.
    if (e.DataStreamType != "*SCS      ") continue;
    hostsim::TSpoolStore::TDownload d = store.Download("SplfDownF ", e.Key(), "00");
    ASSERT_TRUE(d.ErrorCode.empty());
    std::string joined = d.Parts[0];
    // Each later part loses its header of kPartHeaderLength bytes, so the joined data sits behind
    // the first part's header alone.
    for (std::size_t i = 1; i < d.Parts.size(); ++i) joined += d.Parts[i].substr(hostsim::kPartHeaderLength);
    const auto file = folder / "formatted.txt";
    testenv::WriteFile(file, joined);
    TFormatter f;
    f.InputFile = file.string();
    // The page width and length come from the download, so the formatter's page count can match
    // the file's total pages.
    f.PageWidth = static_cast<int>(d.PageWidth);
    f.PageLength = static_cast<int>(d.LinesPerPage);
    f.ReportFormat = TFormatter::Rich;
    f.IncludeUnknown = 1;
    int result = 0;
    std::string faces;
    f.FormatFile(result, faces);
    EXPECT_EQ(result, DecimalField(e.TotalPages)) << e.Key();
    std::string text = testenv::ReadFile(file);
    EXPECT_EQ(text.find("**UNKNWN**"), std::string::npos) << e.Key();
    bold += text.find("{'Bs'}") != std::string::npos;
    underline += text.find("{'Us'}") != std::string::npos;
    ++formatted;
  }
  // formatted counts only the *SCS files, so each of them must show both markers.
  EXPECT_EQ(bold, formatted) << "every report has bold text";
  EXPECT_EQ(underline, formatted) << "every report has underlined text";
}

}  // namespace
