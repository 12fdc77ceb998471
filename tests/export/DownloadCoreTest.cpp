// The download-and-convert core against the simulator over a real
// conversation: parts joined and formatted, image files kept as sent,
// refusals, cancel between parts, a host that stops in the middle of a
// part, formatter failures, the conversions with a profile, and a run on a
// worker thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "platform/FontInfo.h"
#include "platform/TempFiles.h"
#include "tests/support/TestEnv.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SampleData.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"
#include "export/SplfConvert.h"
#include "export/SplfDownload.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kGlDetail = MakeSplfKey("GLDETAIL", "000001", "MONTHEND", "ACCTG", "123480");
const std::string kTrialBal = MakeSplfKey("TRIALBAL", "000002", "MONTHEND", "ACCTG", "123480");
const std::string kJobLog = MakeSplfKey("QPJOBLOG", "000003", "MONTHEND", "ACCTG", "123480");
const std::string kImage = MakeSplfKey("INVIMG", "000009", "INVOICING", "MBROWN", "123460");

// Working files of downloads and conversions left in the private folder.
std::vector<std::string> WorkFiles() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(PrivateTempFolder())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("VL3", 0) == 0 || name.rfind("VL1", 0) == 0) out.push_back(name);
  }
  return out;
}

// The conversion of a downloaded file with the global profile.
TConversion Conversion(const TDownloadedFile& File) { return ConversionOf(File, TProfileRef::GlobalProfile()); }

class DownloadCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::ResetRegistry();
    for (const std::string& f : WorkFiles()) fs::remove(PrivateTempFolder() + f);
    folder = testenv::MakeDir(std::string("core-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(hostsim::WriteSampleData(folder));
  }

  // Starts the simulator, with these lines added to the host's settings.
  void Start(const std::string& HostSettings = {}) {
    std::ofstream(folder / "host.txt", std::ios::app) << HostSettings;
    store = std::make_unique<hostsim::TSpoolStore>(folder);
    ASSERT_TRUE(store->Load());
    sim = std::make_unique<hostsim::THostSim>();
    ASSERT_GT(sim->LoadUsers((folder / "users.txt").string()), 0);
    hostsim::RegisterSpoolHandlers(*sim, *store);
    ASSERT_TRUE(sim->Start());
    Connect();
  }

  // A new conversation with the simulator (after one that broke).
  void Connect() {
    channel.reset();
    comms = std::make_unique<TOrvadene>();
    comms->TimeoutSeconds = 1;
    comms->SetImmediateWindow(50ms);
    ASSERT_EQ(comms->Connect("127.0.0.1", sim->Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME",
                             std::string(hostsim::kDefaultServerVersion), "ACCTG", "ledger"),
              0);
    channel = std::make_unique<TOrvadeneChannel>(*comms);
  }

  // The data file of a spooled file of the sample data.
  fs::path DataFile(const std::string& Key) {
    return store->PlanDownload(Key == kImage ? "SplfADown " : "SplfDownF ", Key, "00").Source;
  }

  // A deadline of the test's own: a transfer that never ends is cancelled
  // after 30 s and fails the test, which expects no cancel.
  void CancelAfterTheTestsDeadline() {
    const auto start = std::chrono::steady_clock::now();
    comms->SetCancel([start] { return std::chrono::steady_clock::now() - start > 30s; });
  }

  TDownloadSettings Settings() {
    TDownloadSettings s = TDownloadSettings::Viewer(testenv::Root().string() + "/");
    s.TransTable = "";
    return s;
  }

  void TearDown() override {
    channel.reset();
    comms.reset();
    if (sim) sim->Stop();
    ReleaseFontConfiguration();  // the PDF writer read the fonts
  }

  fs::path folder;
  std::unique_ptr<hostsim::TSpoolStore> store;
  std::unique_ptr<hostsim::THostSim> sim;
  std::unique_ptr<TOrvadene> comms;
  std::unique_ptr<TOrvadeneChannel> channel;
};

// ---------------------------------------------------------------- joining

class JoinTest : public DownloadCoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(JoinTest, PartsJoinedAndFormattedEqualTheWholeFormattedAtOnce) {
  const int header = GetParam();
  Start("PartSize=20000\nPartHeaderLength=" + std::to_string(header) + "\n");
  TDownloadSettings s = Settings();
  s.ReportFormat = 2;
  std::vector<int> parts;
  TDownloadEvents events;
  events.Progress = [&](const TDownloadProgress& p) {
    if (p.Page == 0) parts.push_back(p.Part);
  };
  TDownloadRun run = DownloadSpoolFiles(*channel, {kGlDetail}, s, events);
  ASSERT_EQ(run.End, TRunEnd::Completed);
  ASSERT_EQ(run.Files.size(), 1u);
  const TDownloadedFile& f = run.Files[0];
  EXPECT_GT(parts.size(), 10u);

  // The same data behind one header, formatted in one go.
  std::string whole(static_cast<std::size_t>(header), '\0');
  whole[95] = static_cast<char>(header);
  whole += testenv::ReadFile(DataFile(kGlDetail));
  const fs::path once = folder / "once";
  testenv::WriteFile(once, whole);
  TFormatRun format;
  format.FileName = once.string();
  format.Width = 132;
  format.Lines = 66;
  format.ReportFormat = 2;
  std::string faces, notice;
  const int pages = FormatSplf(format, faces, notice);
  ASSERT_GT(pages, 100);
  EXPECT_EQ(f.PageCount, pages);
  EXPECT_EQ(testenv::ReadFile(f.File), testenv::ReadFile(once));
  EXPECT_EQ(f.FontFaces, faces);
  EXPECT_EQ(f.Width, 132);
  EXPECT_EQ(f.Lines, 66);
  EXPECT_EQ(f.SplfName, "GLDETAIL  ");
  EXPECT_EQ(f.AttrRecord.size(), TSplfAttributes::kLength);
  EXPECT_NE(f.TableNotice, "");  // no table named: the built-in one
  // Only the finished file is left.
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{fs::path(f.File).filename().string()});
}

INSTANTIATE_TEST_SUITE_P(HeaderLengths, JoinTest, ::testing::Values(128, 116, 200));

TEST_F(DownloadCoreTest, ImageFilesAreKeptAsSentBesideTextFiles) {
  Start("PartSize=1000\n");
  TDownloadSettings s = Settings();
  TDownloadRun run = DownloadSpoolFiles(*channel, {kImage, kTrialBal}, s, {});
  ASSERT_EQ(run.Files.size(), 2u);
  const TDownloadedFile& image = run.Files[0];
  EXPECT_TRUE(image.Image);
  EXPECT_EQ(testenv::ReadFile(image.File), testenv::ReadFile(DataFile(kImage)));
  EXPECT_GT(fs::file_size(image.File), 5000u);
  EXPECT_EQ(image.Width + image.Lines + image.PageCount, 0);
  EXPECT_EQ(image.FontFaces, "");
  EXPECT_EQ(image.SplfName, "INVIMG    ");
  EXPECT_FALSE(run.Files[1].Image);
  EXPECT_EQ(run.Files[1].Width, 198);
  EXPECT_EQ(run.Files[1].Lines, 51);
}

// ---------------------------------------------------------------- failures

TEST_F(DownloadCoreTest, RefusedFileIsSkippedAndTheRunGoesOn) {
  Start();
  fs::remove(DataFile(kTrialBal));
  std::vector<std::string> texts, finished;
  TDownloadEvents events;
  events.Status = [&](const std::string& t) { texts.push_back(t); };
  events.Finished = [&](const TDownloadedFile& f) { finished.push_back(f.Key); };
  TDownloadRun run = DownloadSpoolFiles(*channel, {kGlDetail, kTrialBal, kJobLog}, Settings(), events);
  EXPECT_EQ(run.End, TRunEnd::Completed);
  EXPECT_EQ(finished, (std::vector<std::string>{kGlDetail, kJobLog}));
  ASSERT_EQ(run.Failures.size(), 1u);
  EXPECT_EQ(run.Failures[0].Key, kTrialBal);
  EXPECT_EQ(run.Failures[0].MessageId, "CPF3482");
  EXPECT_FALSE(run.Failures[0].Local);
  // In the host's words.
  EXPECT_EQ(run.Failures[0].Reason, "Error retrieving spool file: CPF3482 Spooled file cannot be sent in this form.");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), run.Failures[0].Reason), 1);
  EXPECT_EQ(texts.front(), "Preparing spool file on host for download...");
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.rfind("Spool file successfully retrieved.", 0) == 0; }),
            2);

  // A report asked for as an image: the host has none, and the reason says
  // so.
  {
    TDownloadSettings image = Settings();
    image.Mode = dmImage;
    texts.clear();
    TDownloadRun asImage = DownloadSpoolFiles(*channel, {kGlDetail}, image, events);
    EXPECT_TRUE(asImage.Files.empty());
    ASSERT_EQ(asImage.Failures.size(), 1u);
    EXPECT_EQ(asImage.Failures[0].Reason, "This spooled file has no image data to save as TIF.");
    EXPECT_EQ(asImage.Failures[0].MessageId, "CPF3482");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "This spooled file has no image data to save as TIF."), 1);
  }

  // An attribute request the host refuses ends the run; what was done stays.
  const std::string missing = MakeSplfKey("NOSUCH", "000001", "MONTHEND", "ACCTG", "123480");
  run = DownloadSpoolFiles(*channel, {kJobLog, missing, kGlDetail}, Settings(), {});
  EXPECT_EQ(run.End, TRunEnd::AttributesRefused);
  ASSERT_EQ(run.Files.size(), 1u);
  EXPECT_EQ(run.Files[0].Key, kJobLog);
  EXPECT_EQ(run.LastReply.MessageId, "CPF3303");
}

TEST_F(DownloadCoreTest, FormatterFailureFailsTheFile) {
  Start();
  TDownloadSettings s = Settings();
  s.FirstPage = 900;
  std::vector<std::string> texts;
  TDownloadEvents events;
  events.Status = [&](const std::string& t) { texts.push_back(t); };
  TDownloadRun run = DownloadSpoolFiles(*channel, {kJobLog}, s, events);
  EXPECT_EQ(run.End, TRunEnd::Completed);
  EXPECT_TRUE(run.Files.empty());
  ASSERT_EQ(run.Failures.size(), 1u);
  EXPECT_EQ(run.Failures[0].Reason, "Error formatting spool file: no page lies in the page range.");
  EXPECT_EQ(texts.back(), run.Failures[0].Reason);
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(DownloadCoreTest, CancelBetweenPartsReceivesThemAndStopsBeforeJoining) {
  Start("PartSize=20000\n");
  bool cancel = false;
  TDownloadEvents events;
  events.Progress = [&](const TDownloadProgress& p) { cancel = cancel || p.Part == 2; };
  events.Cancelled = [&] { return cancel; };
  TDownloadRun run = DownloadSpoolFiles(*channel, {kGlDetail, kJobLog}, Settings(), events);
  EXPECT_EQ(run.End, TRunEnd::Cancelled);
  EXPECT_TRUE(run.Files.empty());
  EXPECT_TRUE(WorkFiles().empty());
  // Every part was read: the conversation is still in step.
  std::string text;
  TSplfAttributes attr;
  EXPECT_TRUE(GetAttributes(*channel, kJobLog, text, attr).Ok());
}

TEST_F(DownloadCoreTest, HostStoppingMidPartEndsWithinTheDeadline) {
  Start("PartSize=20000\n");
  // The reply pieces: part 1's code, its records, part 2's code, then part
  // 2's records stop after 100 bytes with the connection left open, and
  // the host says nothing more for a while.
  hostsim::TFault fault;
  fault.Word = "SplfDownF ";
  for (int i = 0; i < 3; ++i) sim->InjectFault(fault);
  fault.CutAfter = 100;
  sim->InjectFault(fault);
  fault.CutAfter = hostsim::TFault::kAll;
  fault.Hold = true;  // never let go
  fault.Delay = 60s;
  sim->InjectFault(fault);
  const auto start = std::chrono::steady_clock::now();
  TDownloadRun run = DownloadSpoolFiles(*channel, {kGlDetail, kJobLog}, Settings(), {});
  const auto took = std::chrono::steady_clock::now() - start;
  sim->ReleaseHeld();
  EXPECT_EQ(run.End, TRunEnd::SessionBroken);
  EXPECT_TRUE(run.Files.empty());
  ASSERT_EQ(run.Failures.size(), 1u);
  EXPECT_EQ(run.Failures[0].Reason.rfind("Error retrieving spool file: ", 0), 0u);
  EXPECT_LT(took, 5s);  // the conversation's timeout is 1 s
  EXPECT_TRUE(WorkFiles().empty());
}

// The host's error reply in place of a later part fails the file with the
// host's text, whichever of its two error codes it sends; the parts that
// came go, and the run goes on in step with the next file.
TEST_F(DownloadCoreTest, AHostErrorAfterTheFirstPartFailsTheFile) {
  Start("PartSize=20000\n");
  for (const char* code : {"SPLFERR", "SplListErr"}) {
    SCOPED_TRACE(code);
    hostsim::TSpoolStore::TFaults faults;
    faults.ErrorAtPart = 2;
    faults.ErrorCode = code;
    store->SetFaults(faults);
    std::vector<std::string> finished;
    TDownloadEvents events;
    events.Finished = [&](const TDownloadedFile& f) { finished.push_back(f.Key); };
    TDownloadRun run = DownloadSpoolFiles(*channel, {kGlDetail, kJobLog}, Settings(), events);
    store->SetFaults({});
    EXPECT_EQ(run.End, TRunEnd::Completed);
    ASSERT_EQ(run.Failures.size(), 1u);
    EXPECT_EQ(run.Failures[0].Key, kGlDetail);
    EXPECT_EQ(run.Failures[0].MessageId, "CPF3394");
    EXPECT_EQ(run.Failures[0].Reason, std::string(code == std::string("SPLFERR")
                                                      ? "Error retrieving spool file: "
                                                      : "Error retrieving list of spool files: ") +
                                          "CPF3394 Spooled file data could not be read.");
    // The next file is one part: it comes, and only it is left.
    EXPECT_EQ(finished, std::vector<std::string>{kJobLog});
    ASSERT_EQ(run.Files.size(), 1u);
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{fs::path(run.Files[0].File).filename().string()});
    fs::remove(run.Files[0].File);
  }
}

// ---------------------------------------------------------------- bounds of a download

// The size in a part header bounds nothing: a size smaller than the part,
// or text, and the report comes whole, as it does with its true sizes.
TEST_F(DownloadCoreTest, PartHeaderSizesBoundNothing) {
  Start("PartSize=20000\n");
  TDownloadRun plain = DownloadSpoolFiles(*channel, {kGlDetail}, Settings(), {});
  ASSERT_EQ(plain.Files.size(), 1u);
  const std::string whole = testenv::ReadFile(plain.Files[0].File);
  for (const char* field : {"100", "SIZE"}) {
    SCOPED_TRACE(field);
    hostsim::TSpoolStore::TFaults faults;
    faults.PartSizeField = field;
    store->SetFaults(faults);
    TDownloadRun run = DownloadSpoolFiles(*channel, {kGlDetail}, Settings(), {});
    store->SetFaults({});
    ASSERT_EQ(run.Files.size(), 1u) << (run.Failures.empty() ? "" : run.Failures[0].Reason);
    EXPECT_EQ(testenv::ReadFile(run.Files[0].File), whole);
  }
}

// Part after part without end: the download stops at its ceiling, of its
// bytes or of its parts, with the reason; no part is left, and the session
// must end.
TEST_F(DownloadCoreTest, EndlessPartsStopAtTheDownloadsCeiling) {
  Start();
  struct Case {
    const char* Name;
    std::size_t PartBytes;
    std::uint64_t MaxBytes;
    long long MaxParts;
    std::string Reason;
  } cases[] = {
      {"bytes", 1000, 200000, TOrvadene::kDefaultMaxDownloadParts,
       "Error retrieving spool file: download part not received: the download grew past the limit of 200000 "
       "bytes."},
      {"parts", 10, std::uint64_t(1) << 30, 300,
       "Error retrieving spool file: the download has more than 300 parts, the most a download may have."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Connect();
    comms->MaxTransferBytes = c.MaxBytes;
    comms->MaxDownloadParts = c.MaxParts;
    hostsim::TSpoolStore::TFaults faults;
    faults.EndlessParts = c.PartBytes;
    store->SetFaults(faults);
    CancelAfterTheTestsDeadline();
    TDownloadRun run = DownloadSpoolFiles(*channel, {kGlDetail}, Settings(), {});
    EXPECT_FALSE(comms->Cancelled());
    EXPECT_EQ(run.End, TRunEnd::SessionBroken);
    ASSERT_EQ(run.Failures.size(), 1u);
    EXPECT_EQ(run.Failures[0].Reason, c.Reason);
    EXPECT_TRUE(WorkFiles().empty());
    comms.reset();  // the host's endless reply ends with the connection
    store->SetFaults({});
  }
}

// Records of length 0 that each say that more follow bring nothing: the
// transfer ends at the rate floor, counted in bytes of the file.
TEST_F(DownloadCoreTest, RecordsWithoutDataEndAtTheRateFloor) {
  Start();
  comms->MinTransferRate = 1000;
  hostsim::TSpoolStore::TFaults faults;
  faults.EmptyRecords = true;
  store->SetFaults(faults);
  CancelAfterTheTestsDeadline();
  TDownloadRun run = DownloadSpoolFiles(*channel, {kGlDetail}, Settings(), {});
  EXPECT_FALSE(comms->Cancelled());
  EXPECT_EQ(run.End, TRunEnd::SessionBroken);
  ASSERT_EQ(run.Failures.size(), 1u);
  const std::string& why = run.Failures[0].Reason;
  EXPECT_EQ(why.rfind("Error retrieving spool file: download part not received: only 0 bytes arrived in ", 0), 0u)
      << why;
  EXPECT_NE(why.find(" seconds, below 1000 bytes a second"), std::string::npos) << why;
  EXPECT_TRUE(WorkFiles().empty());
  comms.reset();
  store->SetFaults({});
}

// ---------------------------------------------------------------- conversions

TEST_F(DownloadCoreTest, ConversionsWithTheGlobalProfile) {
  Start();
  TDownloadRun run = DownloadSpoolFiles(*channel, {kJobLog, kJobLog, kJobLog}, Settings(), {});
  ASSERT_EQ(run.Files.size(), 3u);
  struct Case {
    TConvertFormat Format;
    std::vector<std::string> Check;  // a tool that judges the output (the file is appended)
  } cases[] = {
      {TConvertFormat::Pdf, {"qpdf", "--check"}},
      {TConvertFormat::Rtf, {"unrtf", "--text"}},
      {TConvertFormat::Html, {"xmllint", "--html", "--noout"}},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    const TDownloadedFile& f = run.Files[i];
    std::vector<std::string> texts;
    TConversion conv = Conversion(f);
    conv.Status = [&](const std::string& t) { texts.push_back(t); };
    TConvertResult r = ConvertReport(c.Format, conv);
    EXPECT_TRUE(r.Written) << r.Error;
    EXPECT_EQ(r.Code, 0);
    const std::string name = ConvertFormatName(c.Format);
    EXPECT_EQ(texts, (std::vector<std::string>{"Converting spool file to " + name + " format.",
                                               "Converted spool file to " + name + " format."}));
    if (!testenv::HaveTool(c.Check[0])) continue;
    std::vector<std::string> argv = c.Check;
    argv.push_back(f.File);
    std::string out;
    EXPECT_EQ(testenv::RunV(argv, &out, true), 0) << out;
    if (c.Format == TConvertFormat::Rtf) {
      EXPECT_NE(out.find("MONTHEND"), std::string::npos);
    }
  }
  EXPECT_EQ(WorkFiles().size(), 3u);  // no writer output left beside them
}

TEST_F(DownloadCoreTest, FailedConversionLeavesTheReportAsItWas) {
  Start();
  TDownloadRun run = DownloadSpoolFiles(*channel, {kJobLog}, Settings(), {});
  ASSERT_EQ(run.Files.size(), 1u);
  const TDownloadedFile& f = run.Files[0];
  const std::string report = testenv::ReadFile(f.File);

  // A profile whose passwords cannot be read.
  const fs::path profile = folder / "bad.prq";
  testenv::WriteFile(profile, "[PDFWriter]\r\nEncrypt=1\r\nOwnerPass=00FF\r\n");
  TConversion bad = Conversion(f);
  bad.Profile = TProfileRef::File(profile.string());
  TConvertResult r = ConvertToPDF(bad);
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.Code, cvProfileNotUsable);
  EXPECT_NE(r.Error.find("passwords"), std::string::npos);
  EXPECT_EQ(testenv::ReadFile(f.File), report);

  // A report the writer cannot read.
  TConversion missing = Conversion(f);
  missing.FileName = (folder / "missing.txt").string();
  r = ConvertToRTF(missing);
  EXPECT_FALSE(r.Written);
  EXPECT_EQ(r.Code, 1);
  EXPECT_FALSE(fs::exists(folder / "missing.txt"));
  EXPECT_EQ(WorkFiles().size(), 1u);
}

// A file this computer cannot write (its disk full: a file size limit
// stands in for that) fails as a failure of this computer, with the
// system's reason: a download part, and a document the writer cannot save.
// The report to be converted stays as it was, and nothing is left behind.
TEST_F(DownloadCoreTest, AFileThatCannotBeWrittenHereFailsWithTheSystemsReason) {
  Start();
  TDownloadRun run = DownloadSpoolFiles(*channel, {kJobLog}, Settings(), {});
  ASSERT_EQ(run.Files.size(), 1u);
  const TDownloadedFile& f = run.Files[0];
  const std::string report = testenv::ReadFile(f.File);
  const std::uintmax_t data = fs::file_size(DataFile(kJobLog));
  ASSERT_GT(data, 2048u);
  ASSERT_GT(report.size(), 1024u);


  TConvertResult converted;
  TDownloadRun part;
  {
    testenv::TFileSizeLimit limit(1024);
    ASSERT_TRUE(limit.Set());
    converted = ConvertToPDF(Conversion(f));
    part = DownloadSpoolFiles(*channel, {kJobLog}, Settings(), {});
  }
  EXPECT_FALSE(converted.Written);
  EXPECT_TRUE(converted.Local);
  EXPECT_NE(converted.Error.find(std::strerror(EFBIG)), std::string::npos) << converted.Error;
  EXPECT_EQ(testenv::ReadFile(f.File), report);

  EXPECT_TRUE(part.Files.empty());
  ASSERT_EQ(part.Failures.size(), 1u);
  EXPECT_TRUE(part.Failures[0].Local);
  EXPECT_NE(part.Failures[0].Reason.find(std::strerror(EFBIG)), std::string::npos) << part.Failures[0].Reason;
  // The rest of the transfer was never read.
  EXPECT_EQ(part.End, TRunEnd::SessionBroken);
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{fs::path(f.File).filename().string()}));
}

TEST_F(DownloadCoreTest, DownloadAndConvertFinishesOnlyConvertedFiles) {
  Start();
  TExportSettings pdf;
  pdf.Format = TConvertFormat::Pdf;
  std::vector<std::string> finished, failed, texts;
  TDownloadEvents events;
  events.Status = [&](const std::string& t) { texts.push_back(t); };
  // Each step with the status text told just before it; a step told again
  // (a file's next part) is kept once.
  std::vector<std::string> steps;
  events.Finished = [&](const TDownloadedFile& f) {
    finished.push_back(f.Key);
    steps.push_back("finished");
  };
  events.Failed = [&](const TFailedFile& f) { failed.push_back(f.Key); };
  events.Step = [&](TDownloadStep s) {
    const char* names[] = {"downloading", "formatting", "converting"};
    std::string seen = std::string(names[static_cast<int>(s)]) + ": " + (texts.empty() ? "" : texts.back());
    if (steps.empty() || steps.back() != seen) steps.push_back(std::move(seen));
  };

  // Text files become documents; an image file is kept as sent.
  TExportRun run = DownloadAndConvert(*channel, {kJobLog, kImage, kTrialBal}, Settings(), pdf, events);
  EXPECT_EQ(run.End, TRunEnd::Completed);
  const std::vector<std::string> textSteps = {"downloading: Downloading spool file.",
                                              "formatting: Formatting spool file.",
                                              "converting: Converting spool file to PDF format."};
  std::vector<std::string> expected = textSteps;
  expected.insert(expected.end(), {"finished", textSteps[0], "finished"});  // the image: downloaded only
  expected.insert(expected.end(), textSteps.begin(), textSteps.end());
  expected.push_back("finished");
  EXPECT_EQ(steps, expected);
  ASSERT_EQ(run.Files.size(), 3u);
  EXPECT_EQ(finished, (std::vector<std::string>{kJobLog, kImage, kTrialBal}));
  EXPECT_TRUE(run.Files[0].Converted);
  EXPECT_FALSE(run.Files[1].Converted);
  EXPECT_EQ(testenv::ReadFile(run.Files[1].Download.File), testenv::ReadFile(DataFile(kImage)));
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(run.Files[i].Conversion.Code, 0);
    if (testenv::HaveTool("qpdf")) {
      EXPECT_EQ(testenv::Run({"qpdf", "--check", run.Files[i].Download.File}), 0);
    }
  }
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Converted spool file to PDF format."), 2);
  EXPECT_EQ(WorkFiles().size(), 3u);

  // A profile whose passwords do not decipher: every file fails, none is
  // finished, nothing is left behind.
  for (const std::string& f : WorkFiles()) fs::remove(PrivateTempFolder() + f);
  finished.clear();
  const fs::path profile = folder / "bad.prq";
  testenv::WriteFile(profile, "[PDFWriter]\r\nEncrypt=1\r\nUserPass=00FF\r\n");
  pdf.Profile = TProfileRef::File(profile.string());
  run = DownloadAndConvert(*channel, {kJobLog, kTrialBal}, Settings(), pdf, events);
  EXPECT_EQ(run.End, TRunEnd::Completed);
  EXPECT_TRUE(run.Files.empty());
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(failed, (std::vector<std::string>{kJobLog, kTrialBal}));
  ASSERT_EQ(run.Failures.size(), 2u);
  EXPECT_EQ(texts.back(), run.Failures[1].Reason);
  EXPECT_NE(run.Failures[1].Reason.find("passwords"), std::string::npos);
  EXPECT_TRUE(WorkFiles().empty());

  // Cancel once a file is downloaded: it is not converted and not kept.
  pdf.Profile = TProfileRef::GlobalProfile();
  bool cancel = false;
  events.Status = [&](const std::string& t) { cancel = cancel || t.rfind("Spool file successfully", 0) == 0; };
  events.Cancelled = [&] { return cancel; };
  run = DownloadAndConvert(*channel, {kJobLog, kTrialBal}, Settings(), pdf, events);
  EXPECT_EQ(run.End, TRunEnd::Cancelled);
  EXPECT_TRUE(run.Files.empty());
  EXPECT_TRUE(WorkFiles().empty());
}

// ---------------------------------------------------------------- a worker thread

TEST_F(DownloadCoreTest, RunsOnAWorkerThreadWithItsOwnConversation) {
  Start();
  comms.reset();  // the worker signs on by itself
  std::atomic<bool> done{false};
  TDownloadRun run;
  TConvertResult converted;
  std::thread worker([&] {
    TOrvadene own;
    own.TimeoutSeconds = 2;
    if (own.Connect("127.0.0.1", sim->Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME",
                    std::string(hostsim::kDefaultServerVersion), "ACCTG", "ledger") == 0) {
      TOrvadeneChannel ch(own);
      run = DownloadSpoolFiles(ch, {kTrialBal}, TDownloadSettings::Worker(testenv::Root().string() + "/", 1), {});
      if (run.Files.size() == 1) {
        TConversion c = ConversionOf(run.Files[0], TProfileRef::FromName("GLOBAL", ""), TProfileReader::Worker);
        converted = ConvertToPDF(c);
      }
      SendExit(ch);
    }
    done = true;
  });
  worker.join();
  ASSERT_TRUE(done);
  ASSERT_EQ(run.Files.size(), 1u);
  EXPECT_TRUE(converted.Written) << converted.Error;
  EXPECT_EQ(testenv::ReadFile(run.Files[0].File).substr(0, 5), "%PDF-");
}

}  // namespace
