// What "cmake --install" puts on a system: the programs, their desktop
// entries and their icons, judged by desktop-file-validate and by reading
// the installed files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/Registry.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> ReadEntry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    auto eq = line.find('=');
    if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// Width and height from a PNG's header; {0, 0} when it is not a PNG.
std::pair<int, int> PngSize(const fs::path& file) {
  const std::string b = testenv::ReadFile(file);
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
           (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
  };
  return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// Checks one installed tree whose programs will run from `prefix`.
void CheckInstalledTree(const fs::path& root, const fs::path& prefix) {
  const fs::path apps = root / "share/applications";
  ASSERT_TRUE(fs::is_directory(apps));
  std::set<std::string> programs;
  for (const auto& entry : fs::directory_iterator(apps)) {
    const fs::path file = entry.path();
    SCOPED_TRACE(file.string());
    EXPECT_EQ(file.extension(), ".desktop");
    std::string output;
    EXPECT_EQ(testenv::Run({"desktop-file-validate", file.string()}, &output, true), 0) << output;
    EXPECT_EQ(output, "");

    auto keys = ReadEntry(file);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Terminal"], "false");
    for (const char* key : {"Name", "GenericName", "Comment", "Categories"}) EXPECT_FALSE(keys[key].empty()) << key;
    // Exec names the installed program by its full path.
    const fs::path exec = keys["Exec"];
    EXPECT_EQ(exec.parent_path(), prefix / "bin");
    const fs::path program = root / "bin" / exec.filename();
    EXPECT_TRUE(fs::is_regular_file(program)) << program;
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    programs.insert(exec.filename().string());
    // Icon names an icon installed at every size, and the entry is named
    // after it as the programs tell the desktop.
    const std::string icon = keys["Icon"];
    EXPECT_EQ(file.stem().string(), icon);
    EXPECT_TRUE(fs::is_regular_file(root / "share/icons/hicolor/scalable/apps" / (icon + ".svg")));
    for (int size : kIconSizes) {
      const std::string folder = std::to_string(size) + "x" + std::to_string(size);
      EXPECT_TRUE(fs::is_regular_file(root / "share/icons/hicolor" / folder / "apps" / (icon + ".png"))) << folder;
    }
    if (exec.filename() == "Vellx32Cfg" || exec.filename() == "VellMonCfg") {
      EXPECT_NE(keys["Categories"].find("Settings;"), std::string::npos);
    }
  }
  for (const char* program : {"Vellx32", "Vellx32Cfg", "VellMonCfg", "Regscope"})
    EXPECT_TRUE(programs.count(program)) << program;

  // Every picture is as large as its folder says.
  for (const auto& entry : fs::recursive_directory_iterator(root / "share/icons/hicolor")) {
    if (entry.path().extension() != ".png") continue;
    const std::string folder = entry.path().parent_path().parent_path().filename().string();
    const int size = std::stoi(folder.substr(0, folder.find('x')));
    EXPECT_EQ(PngSize(entry.path()), std::make_pair(size, size)) << entry.path();
  }
  // Programs, entries and icons only: no settings, no other folders.
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(root)) top.insert(entry.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"bin", "share"}));
}

TEST(DesktopInstallTest, InstallsProgramsEntriesAndIconsIntoThePrefixAndDestdir) {
  if (!testenv::HaveTool("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
  testenv::ResetRegistry();
  const std::string build = testenv::BinaryDir().string();
  std::string output;

  const fs::path prefix = testenv::MakeDir("prefix");
  ASSERT_EQ(testenv::Run({HGSD_CMAKE_COMMAND, "--install", build, "--prefix", prefix.string()}, &output, true), 0)
      << output;
  CheckInstalledTree(prefix, prefix);

  // A staged install for a package: the entries name the final prefix.
  const fs::path stage = testenv::MakeDir("stage");
  ASSERT_EQ(testenv::Run({"env", "DESTDIR=" + stage.string(), HGSD_CMAKE_COMMAND, "--install", build, "--prefix",
                          "/opt/vellicor"},
                         &output, true),
            0)
      << output;
  ASSERT_EQ(fs::directory_iterator(stage)->path().filename(), "opt");
  CheckInstalledTree(stage / "opt/vellicor", "/opt/vellicor");

  // Installing writes no settings, the user's or the machine's.
  EXPECT_TRUE(fs::is_empty(fs::path(TRegistry::StoreFile(HKEY_CURRENT_USER)).parent_path()));
}

}  // namespace
