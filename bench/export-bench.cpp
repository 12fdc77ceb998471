// Speed and memory of the download-and-convert core against the formatter
// and the PDF writer alone.
//
//   export-bench [--pages N]
//       generates an SCS download of N pages (default 5,000) of 66 lines of
//       132 columns and a tenth of it, and for each size measures in
//       processes of their own:
//         core   the host simulator (in the same process) serves the file in
//                parts on loopback; the core downloads, joins, formats and
//                converts it to a compressed PDF with the global profile;
//         alone  the formatter and the PDF writer with the same options on
//                a copy of the same file.
//       It prints both times, their ratio, MB/s of SCS input and the peak
//       memory of each process.
//   export-bench INPUT OUTPUT [--format pdf|rtf|html|txt] [--profile FILE.prq]
//                [--width W] [--length L]
//       runs only the core's road for any SCS download with its header
//       (as formatter-bench takes it); OUTPUT gets the document.
//
// The benchmark keeps a settings store of its own (unless HGSD_REGISTRY_DIR
// names one), so the global profile is the default one. Every figure is one
// "name value" line.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "foundation/host/HostRecords.h"
#include "foundation/host/HostRequests.h"
#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "foundation/host/SplfAttributes.h"
#include "platform/AtomicFile.h"
#include "platform/TempFiles.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SpoolHandlers.h"
#include "tools/hostsim/SpoolStore.h"
#include "export/SplfConvert.h"
#include "export/SplfDownload.h"
#include "writers/PDFWriter.h"
#include "writers/formatter1.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TOptions {
  std::string Format = "pdf";
  std::string Profile;
  int Width = 132;
  int Length = 66;
};

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::uintmax_t FileSize(const std::string& path) {
  std::error_code ec;
  std::uintmax_t n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

// Copies `from` behind its first `skip` bytes to `to`, in pieces.
bool CopyFrom(const std::string& from, std::uintmax_t skip, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out || !in.seekg(static_cast<std::streamoff>(skip))) return false;
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    out.write(buf.data(), in.gcount());
  }
  return static_cast<bool>(out);
}

// A host data folder that holds INPUT (without its download header) as the
// one spooled file of the user BENCH; its key in Key.
bool MakeHostFolder(const fs::path& folder, const std::string& input, const TOptions& o, std::string& Key) {
  std::error_code ec;
  fs::create_directories(folder / "spool", ec);
  std::ifstream in(input, std::ios::binary);
  std::string header(96, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  header.resize(static_cast<std::size_t>(in.gcount()));
  if (!CopyFrom(input, static_cast<std::uintmax_t>(PartHeaderDataStart(header)), (folder / "spool/000001.data").string()))
    return false;
  TSplfAttributes a;
  a.SetField(TSplfAttrField::JobName, "BENCH");
  a.SetField(TSplfAttrField::JobUser, "BENCH");
  a.SetField(TSplfAttrField::JobNumber, "000001");
  a.SetField(TSplfAttrField::FileName, "QSYSPRT");
  a.SetField(TSplfAttrField::FileNumber, "00000001");
  a.SetField(TSplfAttrField::DataStreamType, "*SCS");
  a.SetField(TSplfAttrField::PageLength, NumberField(o.Length, SplfAttrPlace(TSplfAttrField::PageLength).Width));
  a.SetField(TSplfAttrField::PageWidth, NumberField(o.Width, SplfAttrPlace(TSplfAttrField::PageWidth).Width));
  std::ofstream(folder / "spool/000001.attr", std::ios::binary) << a.Text();
  std::ofstream(folder / "host.txt") << "PartSize=65536\nBlobSize=16384\n";
  std::ofstream(folder / "users.txt") << "BENCH bench\n";
  Key = MakeSplfKey("QSYSPRT", "000001", "BENCH", "BENCH", "000001");
  return true;
}

// The core's road: simulator, download, join, format, convert.
int RunCore(const std::string& input, const std::string& output, const TOptions& o) {
  const fs::path folder = PrivateTempFolder() + "host";
  std::string key;
  if (!MakeHostFolder(folder, input, o, key)) {
    std::fprintf(stderr, "cannot make the host folder for %s\n", input.c_str());
    return 1;
  }
  hostsim::TSpoolStore store(folder);
  std::string error;
  if (!store.Load(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  hostsim::THostSim sim;
  sim.AddUser("BENCH", "bench");
  hostsim::RegisterSpoolHandlers(sim, store);
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  TOrvadene comms;
  if (comms.Connect("127.0.0.1", sim.Port(), "VL_FSRV", "QZ_PCVLX4", "*SAME", std::string(kClientVersion), "BENCH",
                    "bench") != 0) {
    std::fprintf(stderr, "cannot sign on to the simulator\n");
    return 1;
  }
  TOrvadeneChannel channel(comms);

  TDownloadSettings settings = TDownloadSettings::Viewer(PrivateTempFolder());
  settings.ReportFormat = 1;
  settings.TransTable = "";
  TExportSettings exportAs;
  if (o.Format != "txt")
    exportAs.Format = o.Format == "rtf" ? TConvertFormat::Rtf : o.Format == "html" ? TConvertFormat::Html : TConvertFormat::Pdf;
  exportAs.Profile = o.Profile.empty() ? TProfileRef::GlobalProfile() : TProfileRef::File(o.Profile);
  const auto start = Clock::now();
  double downloadSeconds = 0;
  TDownloadEvents events;
  events.Step = [&](TDownloadStep step) {
    if (step == TDownloadStep::Converting) downloadSeconds = Since(start);
  };
  TExportRun run = DownloadAndConvert(channel, {key}, settings, exportAs, events);
  if (run.Files.size() != 1) {
    std::fprintf(stderr, "download or conversion failed: %s\n",
                 run.Failures.empty() ? "" : run.Failures[0].Reason.c_str());
    return 1;
  }
  const TDownloadedFile& f = run.Files[0].Download;
  const TConvertResult& converted = run.Files[0].Conversion;
  const double seconds = Since(start);
  SendExit(channel);
  if (downloadSeconds == 0) downloadSeconds = seconds;
  const bool moved = MoveFileOver(f.File, output, false);
  const double mb = static_cast<double>(FileSize(input)) / 1e6;
  std::printf("format %s\n", o.Format.c_str());
  std::printf("pages %d\n", f.PageCount);
  std::printf("result %d\n", converted.Code);
  std::printf("input_bytes %ju\n", FileSize(input));
  std::printf("output_bytes %ju\n", FileSize(output));
  std::printf("download_format_seconds %.3f\n", downloadSeconds);
  std::printf("seconds %.3f\n", seconds);
  std::printf("input_mb_per_s %.1f\n", seconds > 0 ? mb / seconds : 0);
  std::printf("peak_kb %ld\n", PeakMemoryKb());
  for (const std::string& notice : converted.Notices) std::fprintf(stderr, "%s\n", notice.c_str());
  return moved ? 0 : 1;
}

// The formatter and the PDF writer alone, with the options the core gives
// them, on a copy of INPUT (the copy is not timed).
int RunAlone(const std::string& input, const std::string& output, const TOptions& o) {
  const std::string work = PrivateTempFolder() + "alone.txt";
  fs::copy_file(input, work, fs::copy_options::overwrite_existing);
  const auto start = Clock::now();
  TFormatRun format;
  format.FileName = work;
  format.Width = o.Width;
  format.Lines = o.Length;
  format.ReportFormat = 1;
  std::string faces, notice;
  const int pages = FormatSplf(format, faces, notice);
  const double formatSeconds = Since(start);
  TPDFWriter w;
  LoadPdfWriterSettings(w, TProfileRef::GlobalProfile(), o.Length, o.Width);
  w.InputFile = work;
  w.OutputFile = output;
  w.PageCount = pages;
  const int result = pages > 0 ? w.WritePDF() : -1;
  const double seconds = Since(start);
  const double mb = static_cast<double>(FileSize(input)) / 1e6;
  std::printf("pages %d\n", pages);
  std::printf("result %d\n", result);
  std::printf("output_bytes %ju\n", FileSize(output));
  std::printf("format_seconds %.3f\n", formatSeconds);
  std::printf("seconds %.3f\n", seconds);
  std::printf("input_mb_per_s %.1f\n", seconds > 0 ? mb / seconds : 0);
  std::printf("peak_kb %ld\n", PeakMemoryKb());
  fs::remove(work);
  return result == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: export-bench [--pages N]\n"
               "       export-bench INPUT OUTPUT [--format pdf|rtf|html|txt] [--profile FILE.prq] [--width W] "
               "[--length L]\n");
  return 2;
}

// Both roads for one generated file; true when both ran.
bool Compare(const std::string& self, const std::string& name, const std::string& input, const std::string& output) {
  std::printf("%s_input_mb %.1f\n", name.c_str(), static_cast<double>(FileSize(input)) / 1e6);
  TChild core = RunChild(self, name + "_core_", {input, output});
  fs::remove(output);
  TChild alone = RunChild(self, name + "_alone_", {"--alone", input, output});
  fs::remove(output);
  if (!core.Ok || !alone.Ok) return false;
  std::printf("%s_core_process_peak_kb %ld\n", name.c_str(), core.PeakKb);
  std::printf("%s_alone_process_peak_kb %ld\n", name.c_str(), alone.PeakKb);
  const double a = alone.Figure("seconds");
  std::printf("%s_time_ratio_core_to_alone %.2f\n", name.c_str(), a > 0 ? core.Figure("seconds") / a : 0.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  std::vector<std::string> files;
  int pages = 5000;
  bool alone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--pages" && hasValue) {
      pages = std::atoi(argv[++i]);
    } else if (a == "--format" && hasValue) {
      o.Format = argv[++i];
    } else if (a == "--profile" && hasValue) {
      o.Profile = argv[++i];
    } else if (a == "--width" && hasValue) {
      o.Width = std::atoi(argv[++i]);
    } else if (a == "--length" && hasValue) {
      o.Length = std::atoi(argv[++i]);
    } else if (a == "--alone") {
      alone = true;
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (pages < 1 || o.Width < 1 || o.Length < 1 ||
      (o.Format != "pdf" && o.Format != "rtf" && o.Format != "html" && o.Format != "txt"))
    return Usage();

  // A settings store of the benchmark's own: the default global profile.
  if (!std::getenv("HGSD_REGISTRY_DIR")) {
    const std::string store = PrivateTempFolder() + "settings";
    fs::create_directories(store);
    ::setenv("HGSD_REGISTRY_DIR", store.c_str(), 1);
  }

  if (files.size() == 2) return alone ? RunAlone(files[0], files[1], o) : RunCore(files[0], files[1], o);
  if (!files.empty() || alone) return Usage();

  const std::string folder = PrivateTempFolder();
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string output = folder + "out.pdf";
  std::printf("pages %d\n", pages);
  bool ok = true;
  for (int n : {std::max(1, pages / 10), pages}) {
    const std::string input = folder + "report" + std::to_string(n) + ".scs";
    GenerateScsDownload(input, n, 132, 66);
    ok = Compare(self, "p" + std::to_string(n), input, output) && ok;
    fs::remove(input);
  }
  return ok ? 0 : 1;
}
