#pragma once

// A PDF file written as it is made: objects go to the output file in the
// order they are finished, each one's offset recorded as it starts, and the
// cross-reference table and trailer follow at the end. Object numbers are
// handed out in advance, so an object may refer to one written later. The
// output replaces its file whole only when Finish succeeds; a document given
// up earlier (or destroyed without Finish) leaves the file as it was.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"

class TPdfDocument {
 public:
  // Starts the replacement of `path`; false when the new file cannot be made.
  bool Open(const std::string& path);
  // Whether Finish flushes the document to disk (on by default).
  void SetFlushToDisk(bool Flush) { file_.SetFlushToDisk(Flush); }

  // The next free object number (numbers start at 1).
  int NewObject() { return next_++; }
  int ObjectCount() const { return next_ - 1; }

  // Starts object `number`: records where it begins and writes its header
  // ("n 0 obj" CR).
  void BeginObject(int number);
  void Append(std::string_view text);

  // Writes the cross-reference table and the trailer (with the references
  // given as "n 0 R" texts; `encryptRef` may be empty) and replaces the
  // file. false when anything could not be written; the file is then left
  // as it was.
  bool Finish(const std::string& infoRef, const std::string& rootRef, const std::string& encryptRef,
              const std::string& fileId);

 private:
  void Flush();
  std::uint64_t Offset() const { return file_.Size() + buffer_.size(); }

  TAtomicFileWriter file_;
  std::string buffer_;                 // written out whenever it fills
  std::vector<std::uint64_t> starts_;  // offset of each object by number; unset for numbers never written
  int next_ = 1;
};

// "n 0 R"
std::string Ref(int number);
// Lower-case hexadecimal pairs of the bytes.
std::string HexBytes(std::string_view bytes);
