// The listing of a zip archive from disk (ListZipEntries) and the zip
// step's append, which lists the archive it extends. The archive is built
// here, byte by byte, from entries of the input's names and contents, and
// then may be damaged: a byte changed, the end cut off.
//
// An archive as built lists its entries' names in order; a damaged one is
// listed or refused with a reason, and a listing always starts empty.
// Appending a saved file to an archive that lists gives an archive of the
// earlier entries and then the new one under a name of its own, the saved
// file gone (unzip finds an undamaged one sound); to one that does not, a
// refusal that leaves the archive and the saved file as they were.

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "export/ZipSpool.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string U16(unsigned V) { return {static_cast<char>(V & 0xFF), static_cast<char>(V >> 8 & 0xFF)}; }
std::string U32(unsigned long V) { return U16(V & 0xFFFF) + U16(V >> 16 & 0xFFFF); }

struct TEntry {
  std::string Name, Data;
  bool Utf8 = false;  // the name's UTF-8 flag
};

// A zip archive of stored entries.
std::string BuildZip(const std::vector<TEntry>& Entries) {
  std::string out, central;
  for (const TEntry& e : Entries) {
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), static_cast<uInt>(e.Data.size()));
    const std::string common = U16(20) + U16(e.Utf8 ? 0x800 : 0) + U16(0) + U16(0) + U16(0x21) + U32(crc) +
                               U32(e.Data.size()) + U32(e.Data.size()) + U16(e.Name.size()) + U16(0);
    central += U32(0x02014b50) + U16(20) + common + U16(0) + U16(0) + U16(0) + U32(0) + U32(out.size()) + e.Name;
    out += U32(0x04034b50) + common + e.Name + e.Data;
  }
  const std::size_t at = out.size();
  return out + central + U32(0x06054b50) + U16(0) + U16(0) + U16(Entries.size()) + U16(Entries.size()) +
         U32(central.size()) + U32(at) + U16(0);
}

bool Ascii(const std::string& Text) {
  for (unsigned char c : Text)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TFuzzInput in(Data, Size);
  std::vector<TEntry> entries(in.Number(6));
  std::set<std::string> names;
  bool plain = true;  // every name ASCII, none twice, none empty
  bool named = true;  // no name empty (unzip misreads the entry after one)
  for (TEntry& e : entries) {
    e.Name = in.TextOf("ab.(1)/\\\xe9\xc3\xa9 ", 10);
    e.Utf8 = in.Flag();
    e.Data = in.Text(200);
    plain = plain && !e.Name.empty() && Ascii(e.Name) && names.insert(e.Name).second;
    named = named && !e.Name.empty();
  }
  std::string zip = BuildZip(entries);
  // Damage: 1 a byte changed, 2 the end cut off.
  const std::uint8_t damage = in.Byte() % 3;
  const unsigned where = in.Number(65535);
  const char to = static_cast<char>(in.Byte());
  if (damage == 1) zip[where % zip.size()] = to;
  if (damage == 2) zip.resize(where % zip.size());
  const bool whole = damage == 0 || zip == BuildZip(entries);
  const std::string archive = WriteFuzzFile("archive.zip", zip);

  std::vector<std::string> listing = {"left over"};
  std::string error;
  const bool listed = ListZipEntries(archive, listing, error);
  if (listed) {
    Require(listing.size() <= entries.size() || !whole, "no more names than entries");
    if (whole && plain) {
      std::vector<std::string> expected;
      for (const TEntry& e : entries) expected.push_back(e.Name);
      Require(listing == expected, "an archive lists its entries' names in order");
    }
  } else {
    Require(listing.empty(), "a listing starts empty");
    Require(!error.empty(), "an archive that cannot be listed says why");
    Require(!whole || !plain, "an archive as built can be listed");
  }

  // The zip step appends a saved file to it.
  const std::string saved = WriteFuzzFile(in.Flag() ? "report.pdf" : "a(1).b", in.Text(100));
  std::vector<std::string> files = {saved};
  TZipChoices choices;
  choices.FormShown = true;
  choices.Compress = true;
  choices.Append = true;
  choices.ZipFileName = archive;
  std::vector<std::string> after;
  const TZipResult result = ZipSpoolFiles(files, choices, after, {}, "");
  if (!listed) {
    Require(result.Code == kZipCannotList, "an archive that cannot be listed is not appended to");
  }
  if (result.Code == kZipDone) {
    Require(!std::filesystem::exists(saved), "a saved file zipped is gone");
    std::vector<std::string> now;
    Require(ListZipEntries(archive, now, error), "the new archive lists");
    Require(now == after, "the new archive lists what the step said");
    Require(after.size() == listing.size() + 1 && std::equal(listing.begin(), listing.end(), after.begin()),
            "the earlier entries come first, then the new one");
    Require(std::find(listing.begin(), listing.end(), after.back()) == listing.end(), "the new entry has a name of its own");
    if (whole && named && RealToolsNow(32)) {
      std::string said;
      Require(RunProgram({"unzip", "-tq", archive}, said) == 0, "unzip finds the archive sound: " + said);
    }
  } else {
    Require(result.Code == kZipCannotList || result.Code == kZipCannotWrite, "a failed append says why it failed");
    Require(ReadFuzzFile(archive) == zip, "a failed append leaves the archive as it was");
    Require(std::filesystem::exists(saved), "a failed append keeps the saved file");
    Require(listed || result.Code == kZipCannotList, "a listed archive is not refused as unlisted");
  }
  std::filesystem::remove(saved);
  std::filesystem::remove(archive);
  return 0;
}
