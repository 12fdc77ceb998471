// The download core (DownloadSpoolFiles) over the real conversation client
// and a scripted host, against a model of what the host sent: a file whose
// attribute record and parts arrive whole and within the bounds finishes,
// an image as the parts' bytes joined, a text as the formatter's report of
// the parts joined (each later part from its data start); a refusal of a
// part fails that file and the run goes on; parts past the bound on their
// number or bytes past the bound on their size never make a file and end
// the run; a refused attribute request ends it too.
//
// Whatever the host sends (a byte of the stream may be changed, so that
// the model no longer knows it) and whenever the cancel comes (after any
// byte, at any time the run asks for it, at any step it tells): no part
// is numbered past the bound on parts and no joined file holds more than
// the bound on bytes; once the cancel is given no request goes out and no
// file finishes, and once the run has seen it, it does not end as
// completed; every file that failed or was cancelled leaves nothing
// behind, so the temporary folder holds exactly the files that finished.
//
// JoinParts on its own: the joined file is the first part whole and of
// each later text part the bytes from its data start (image parts whole);
// the parts are gone afterwards, and a file that cannot be written leaves
// nothing.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "export/SplfDownload.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/OrvadeneChannel.h"
#include "fuzz/FuzzCase.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ScriptSocket.h"
#include "platform/TempFiles.h"

namespace fs = std::filesystem;

namespace {

// The words the cases are told in: the report format (in the order of
// TFormatter::TReportFormat) and a byte of the host's stream changed, or
// a join on its own.
const std::vector<std::string> kCaseWords = {"data", "print", "rich", "changed", "join"};

// The head in front of a text part's print data; byte 95 says where the
// data starts (0: at 128).
constexpr std::size_t kHead = 128;

struct TPart {
  std::string Data;  // as sent
  int Lines = 0, Width = 0;
  std::size_t Record = 1;  // bytes a file record
  std::size_t DataStart() const {
    const auto n = static_cast<unsigned char>(Data[95]);
    return n == 0 ? kHead : n;
  }
};

// What the host does with one key.
enum TAttrReply { kAttrScs, kAttrAfp, kAttrRefused, kAttrShort, kAttrUnexpected, kAttrKinds };

struct TFileScript {
  int Attr = kAttrScs;
  bool Image = false;  // the parts come as image data
  std::vector<TPart> Parts;
  // The host's error reply in place of part ErrorAt (1-based; one past the
  // last part: in place of the end); 0 none.
  std::size_t ErrorAt = 0;
  bool ListError = false;  // "SplListErr" rather than "SPLFERR"
};

std::string HostError(bool ListError) {
  std::string text = "CPF3344 Spooled file not found";
  text.resize(kHostErrorLength, ' ');
  return (ListError ? "SplListErr" : "SPLFERR   ") + text;
}

std::string Records(const std::string& Data, std::size_t Size) {
  std::string out;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(Size, Data.size() - at);
    out += NumberField(static_cast<long long>(n), 8) + (at + n < Data.size() ? "1 " : "0 ");
    out.append(Data, at, n);
    at += n;
  } while (at < Data.size());
  return out;
}

std::string AttributeRecord(bool Afp) {
  std::string text(TSplfAttributes::kLength, ' ');
  text.replace(26, 10, "PAYROLL   ");
  text.replace(310, 10, Afp ? "*AFPDS    " : "*SCS      ");
  return text;
}

// The host's replies to one file's requests.
std::string Replies(const TFileScript& F) {
  switch (F.Attr) {
    case kAttrRefused:
      return HostError(true);
    case kAttrShort:
      return "SplfAttr  " + NumberField(100, 5) + std::string(100, 'A');
    case kAttrUnexpected:
      return "Unexpected";
    default:
      break;
  }
  std::string out = "SplfAttr  " + NumberField(TSplfAttributes::kLength, 5) + AttributeRecord(F.Attr == kAttrAfp);
  for (std::size_t j = 1; j <= F.Parts.size() + 1; ++j) {
    if (F.ErrorAt == j) return out + HostError(F.ListError);
    if (j > F.Parts.size()) break;
    const TPart& p = F.Parts[j - 1];
    out += (F.Image ? "SplfAData " : "SplfFData ") +
           TSplfPartHeader{static_cast<long long>(p.Data.size()), p.Lines, p.Width}.Format() +
           Records(p.Data, p.Record);
  }
  return out + "SplfEnd   ";
}

// What the model says of one file.
enum class TExpect { Finished, Failed };
struct TModelFile {
  TExpect Outcome = TExpect::Failed;
  std::string Content;  // of a finished file
  int Pages = 0;
};

// The temporary files of downloads now in the private folder.
std::vector<std::string> DownloadFiles() {
  std::vector<std::string> out;
  const std::string folder = PrivateTempFolder();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("VL3", 0) == 0) out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::uint64_t SizeOf(const std::string& Path) {
  std::error_code ec;
  const auto n = fs::file_size(Path, ec);
  return ec ? 0 : n;
}

void CheckJoin(TFuzzInput& In) {
  const bool image = In.Flag();
  const bool nowhere = In.Flag();  // the joined file's folder is missing
  std::vector<std::string> parts;
  std::string model;
  for (unsigned n = 1 + In.Number(4), i = 0; i < n; ++i) {
    std::string part = In.Text(400);
    // Bytes 92 to 94 of the head are 0, as the host sends them: byte 95
    // alone gives the data start.
    if (part.size() >= 96) part[92] = part[93] = part[94] = 0;
    parts.push_back(WriteFuzzFile("part." + std::to_string(i), part));
    // A later text part from its data start: byte 95 of its head, or 128
    // when it is shorter than the head's field or the byte is 0.
    std::size_t skip = 0;
    if (i > 0 && !image) skip = part.size() < 96 || part[95] == 0 ? kHead : static_cast<unsigned char>(part[95]);
    if (skip < part.size()) model += part.substr(skip);
  }
  const std::string joined = (FuzzFolder() / (nowhere ? "missing/joined" : "joined")).string();
  const bool ok = JoinParts(parts, image, joined);
  for (const std::string& p : parts) Require(!fs::exists(p), "the parts are gone after a join");
  Require(ok != nowhere, "a join succeeds exactly where its file can be written");
  if (ok) Require(ReadFuzzFile(joined) == model, "the joined file is the parts sent");
  else Require(!fs::exists(joined), "a join that fails leaves no file");
  ::unlink(joined.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  // JoinParts on its own (0x80), or a run in a report format with a byte
  // of the host's stream changed (4) or not.
  const TFuzzCase options(in.Byte());
  if (options.Flag(0x80)) {
    TellCase(kCaseWords, {"join"});
    CheckJoin(in);
    return 0;
  }
  const int reportFormat = static_cast<int>(options.Kind(3));
  const bool corrupt = options.Flag(4);
  {
    std::vector<std::string> told = {kCaseWords[reportFormat]};
    if (corrupt) told.push_back("changed");
    TellCase(kCaseWords, std::move(told));
  }
  std::vector<std::size_t> chunks;
  for (unsigned n = in.Number(8); n > 0; --n) chunks.push_back(in.Number(300));
  const std::uint64_t ceiling = in.Flag() ? in.Number(65535) : THostChannel::kDefaultTransferCeiling;
  const long long partCeiling = in.Flag() ? in.Number(8) : THostChannel::kDefaultPartCeiling;
  // The user's cancel, given 1 once the host has sent At bytes, 2 at the
  // At-th time the run asks for it, 3 at the At-th step the run tells
  // (a part arriving, the formatter about to run); once given it stays
  // given.
  const unsigned cancelKind = in.Byte() % 4;
  const unsigned cancelAt = in.Number(cancelKind == 1 ? 65535 : 60);

  std::vector<TFileScript> files(in.Number(4));
  for (TFileScript& f : files) {
    f.Attr = static_cast<int>(in.Byte() % kAttrKinds);
    f.Image = in.Flag();
    f.Parts.resize(in.Number(6));
    for (TPart& p : f.Parts) {
      p.Lines = static_cast<int>(in.Number(99));
      p.Width = static_cast<int>(in.Number(1200));
      p.Record = 1 + in.Number(255);
      if (f.Image) {
        p.Data = in.Text(600);
      } else {
        p.Data.assign(kHead, '\0');
        p.Data[95] = static_cast<char>(in.Byte());
        p.Data += in.Text(600);
      }
    }
    f.ErrorAt = in.Number(7);
    if (f.ErrorAt > f.Parts.size() + 1) f.ErrorAt = 0;
    f.ListError = in.Flag();
  }
  std::string stream = SignOnAccepted();
  for (const TFileScript& f : files) stream += Replies(f);
  const std::size_t corruptAt = in.Number(65535);
  const char corruptTo = static_cast<char>(in.Byte());
  if (corrupt && stream.size() > kLogonReplySize * 2)
    stream[kLogonReplySize * 2 + corruptAt % (stream.size() - kLogonReplySize * 2)] = corruptTo;

  TDownloadSettings settings;
  settings.BaseFolder = FuzzFolder().string() + "/";
  settings.ReportFormat = reportFormat;
  settings.TransTable = "";
  settings.IncludeUnknown = 1;
  settings.RemoveTrailingBlanks = 0;

  // The model, file by file, until the run ends.
  std::vector<TModelFile> model;
  TRunEnd modelEnd = TRunEnd::Completed;
  const long long mostParts = std::max<long long>(1, partCeiling);
  for (std::size_t i = 0; i < files.size() && modelEnd == TRunEnd::Completed; ++i) {
    const TFileScript& f = files[i];
    TModelFile m;
    if (f.Attr == kAttrRefused) modelEnd = TRunEnd::AttributesRefused;
    if (f.Attr == kAttrUnexpected) modelEnd = TRunEnd::SessionBroken;
    if (f.Attr == kAttrScs || f.Attr == kAttrAfp) {
      const std::size_t sent = f.ErrorAt > 0 ? f.ErrorAt - 1 : f.Parts.size();
      // A download whose first reply is neither a part nor the host's
      // error is out of step.
      if (sent == 0 && f.ErrorAt == 0) modelEnd = TRunEnd::SessionBroken;
      std::uint64_t bytes = 0;
      for (std::size_t j = 0; j < sent && modelEnd == TRunEnd::Completed; ++j) {
        bytes += f.Parts[j].Data.size();
        if (static_cast<long long>(j) >= mostParts || bytes > ceiling) modelEnd = TRunEnd::SessionBroken;
      }
      if (modelEnd == TRunEnd::Completed && f.ErrorAt == 0 && sent > 0) {
        std::string joined;
        for (std::size_t j = 0; j < sent; ++j) {
          const std::string& d = f.Parts[j].Data;
          const std::size_t skip = j == 0 || f.Image ? 0 : std::min(d.size(), f.Parts[j].DataStart());
          joined += d.substr(skip);
        }
        if (f.Image) {
          m.Outcome = TExpect::Finished;
          m.Content = joined;
        } else {
          // The formatter's report of the parts joined, with the page size
          // of the last part's header (a page has at least one line and
          // one column: 0 reads as 66 lines of 132).
          TFormatRun run;
          run.FileName = WriteFuzzFile("model.scs", joined);
          run.Width = f.Parts[sent - 1].Width > 0 ? f.Parts[sent - 1].Width : 132;
          run.Lines = f.Parts[sent - 1].Lines > 0 ? f.Parts[sent - 1].Lines : 66;
          run.ReportFormat = reportFormat;
          run.TransTable = "";
          run.BaseFolder = settings.BaseFolder;
          std::string faces, notice;
          m.Pages = FormatSplf(run, faces, notice);
          if (m.Pages >= 1) {
            m.Outcome = TExpect::Finished;
            m.Content = ReadFuzzFile(run.FileName);
          }
          ::unlink(run.FileName.c_str());
        }
      }
    }
    model.push_back(std::move(m));
  }

  // The conversation.
  std::size_t delivered = 0, signOn = 0, writesAfterCancel = 0;
  unsigned asked = 0, steps = 0;
  bool cancelGiven = false, cancelSeen = false, finishedAfterCancel = false;
  auto given = [&] {
    cancelGiven = cancelGiven || (cancelKind == 1 && signOn > 0 && delivered - signOn >= cancelAt);
    return cancelGiven;
  };
  TScriptSocket* socket = nullptr;
  TOrvadene comms;
  comms.SetClock([] { return std::chrono::steady_clock::time_point(); });
  comms.SetSocketFactory([&] {
    auto s = std::make_unique<TScriptSocket>(stream, chunks);
    s->OnRead = [&](std::size_t Got) { delivered += Got; };
    s->OnWrite = [&](std::size_t) {
      if (given()) ++writesAfterCancel;
    };
    socket = s.get();
    return s;
  });
  Require(comms.Connect("127.0.0.1", 2015, "VL_FSRV", "QZ_PCVLX4", "5", std::string(kClientVersion), "JSMITH",
                        "secret") == 0,
          "the scripted host's sign-on is accepted");
  signOn = delivered;
  comms.MaxTransferBytes = ceiling;
  comms.MaxDownloadParts = partCeiling;
  comms.MinTransferRate = 0;
  // The run and the conversation ask the same cancel.
  auto ask = [&](bool Run) {
    if (Run && cancelKind == 2 && ++asked >= cancelAt) cancelGiven = true;
    cancelSeen = cancelSeen || given();
    return given();
  };
  comms.SetCancel([&] { return ask(false); });
  TOrvadeneChannel channel(comms);

  std::vector<std::string> keys;
  for (std::size_t i = 0; i < files.size(); ++i) keys.push_back("KEY" + std::to_string(i));
  std::set<std::string> finishedFiles;
  TDownloadEvents events;
  events.Cancelled = [&] { return ask(true); };
  events.Progress = [&](const TDownloadProgress& P) {
    Require(P.Part <= mostParts, "no part is numbered past the bound on parts");
  };
  events.Step = [&](TDownloadStep Step) {
    if (cancelKind == 3 && ++steps >= cancelAt) cancelGiven = true;
    if (Step != TDownloadStep::Formatting) return;
    for (const std::string& f : DownloadFiles())
      if (!finishedFiles.count(f)) Require(SizeOf(f) <= ceiling, "a joined file keeps the bound on bytes");
  };
  events.Finished = [&](const TDownloadedFile& F) {
    if (given()) finishedAfterCancel = true;
    finishedFiles.insert(F.File);
  };
  const TDownloadRun run = DownloadSpoolFiles(channel, keys, settings, events);
  Require(writesAfterCancel == 0, "no request goes out once the cancel is given");
  Require(!finishedAfterCancel, "no file finishes once the cancel is given");
  if (cancelSeen)
    Require(run.End == TRunEnd::Cancelled ||
                (run.End == TRunEnd::SessionBroken && run.LastReply.Status == THostStatus::Cancelled),
            "a cancelled run ends cancelled");
  comms.Disconnect();

  std::set<std::string> finished;
  for (const TDownloadedFile& f : run.Files) {
    finished.insert(f.File);
    if (f.Image) Require(SizeOf(f.File) <= ceiling, "an image keeps the bound on bytes");
  }
  Require(finished == finishedFiles, "the run's files are the files it said finished");
  const std::vector<std::string> left = DownloadFiles();
  Require(std::set<std::string>(left.begin(), left.end()) == finished,
          "the temporary folder holds exactly the files that finished");

  if (!corrupt && !given()) {
    Require(run.End == modelEnd, "the run ends as the host's replies call for");
    std::size_t next = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
      const bool done = next < run.Files.size() && run.Files[next].Key == keys[i];
      Require(done == (model[i].Outcome == TExpect::Finished),
              keys[i] + (done ? " finished against the model" : " did not finish against the model"));
      if (!done) continue;
      const TDownloadedFile& f = run.Files[next++];
      Require(f.Image == files[i].Image, "an image is told as one");
      Require(ReadFuzzFile(f.File) == model[i].Content,
              f.Image ? "an image is the parts sent, joined" : "a report is the parts sent, joined and formatted");
      if (!f.Image) Require(f.PageCount == model[i].Pages, "a report has the formatter's pages");
    }
    Require(next == run.Files.size(), "no other file finished");
    Require(run.Files.size() + run.Failures.size() == model.size(), "every file worked either finished or failed");
  }
  for (const std::string& f : finished) ::unlink(f.c_str());
  std::error_code ec;
  fs::remove(PellarTraceFile(), ec);
  return 0;
}
