#pragma once

// The body of a PDF file built in memory as twelve sections that are filled
// in any order and laid out in section order. Objects are numbered in the
// order they are laid out; the cross-reference table and trailer are made
// from the recorded object starts when the file is assembled.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TPdfDocument {
 public:
  enum TSection {
    Header,        // file header and the Info dictionary
    EncryptDict,   // the Encrypt dictionary
    Fonts,         // font objects
    Resources,     // the Resources dictionary
    Images,        // image objects
    PagesRoot,     // the Pages root
    Pages,         // page objects, content streams and their lengths
    OutlineRoot,   // the Outlines root
    OutlineItems,  // the outline items
    Catalog,       // the Catalog
    Xref,          // the cross-reference table
    Trailer,       // the trailer
    SectionCount
  };

  // The next free object number (numbers start at 1).
  int NewObject() { return next_++; }
  int ObjectCount() const { return next_ - 1; }

  // Starts object `number` in a section: writes its header ("n 0 obj" CR)
  // and records where it starts.
  void BeginObject(TSection section, int number);
  void Append(TSection section, std::string_view text) { sections_[section].append(text); }
  std::string& Text(TSection section) { return sections_[section]; }

  // Writes the cross-reference table and the trailer (with the references
  // given as "n 0 R" texts; `encrypt` may be empty) and returns the file as
  // pieces to be written in order.
  std::vector<std::string_view> Assemble(const std::string& infoRef, const std::string& rootRef,
                                         const std::string& encryptRef, const std::string& fileId);

 private:
  struct TObjectStart {
    int Number;
    TSection Section;
    std::size_t Offset;
  };
  std::array<std::string, SectionCount> sections_;
  std::vector<TObjectStart> starts_;
  int next_ = 1;
};

// "n 0 R"
std::string Ref(int number);
// Lower-case hexadecimal pairs of the bytes.
std::string HexBytes(std::string_view bytes);
