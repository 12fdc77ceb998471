/*
 * Scan is the single line reader. From an offset it finds the first CR or LF, appends the line's
 * bytes without the dropped control bytes, and returns the start of the next line, with CR LF
 * counting as one end. ReadLine moves offset_ with it; LineAt and NextLineStart read without
 * moving.
 */
#include "writers/MapTextfile.h"

#include <cstring>

namespace {

inline bool Kept(unsigned char c) { return c >= 32 || c == '\t' || c == '\f' || c == 0x1B; }

}  // namespace

int TMapTextfile::Open(const std::string& fileName, int mode) {
  Close();
  // Modes 0 and 1 map read-only; any other mode asks for a writable mapping.
  if (!file_.Open(fileName, mode != 0 && mode != 1)) return -1;
  offset_ = 0;
  return 0;
}

void TMapTextfile::Close() {
  file_.Close();
  offset_ = 0;
}

std::int64_t TMapTextfile::Scan(std::int64_t offset, std::string* out) const {
  const std::int64_t size = Size();
  if (offset < 0) offset = 0;
  // An offset at or past the end yields the file size, so ReadLine then reports Eof.
  if (offset >= size) return size;
  const char* data = file_.Data();
  const char* p = data + offset;
  const char* end = data + size;
  // Find the line end (the first CR or LF).
  const char* stop = p;
  while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
  if (out) {
    out->reserve(out->size() + static_cast<std::size_t>(stop - p));
    // Kept bytes are appended in runs between dropped ones: "a\x01b" appends "a", then "b".
    const char* run = p;
    for (const char* q = p; q < stop; ++q) {
      if (!Kept(static_cast<unsigned char>(*q))) {
        out->append(run, q);
        run = q + 1;
      }
    }
    out->append(run, stop);
  }
  if (stop < end) {
    // CR LF counts as one line end; the LF is looked for only inside the file.
    if (*stop == '\r' && stop + 1 < end && stop[1] == '\n') ++stop;
    ++stop;
  }
  return stop - data;
}

std::string TMapTextfile::ReadLine() {
  std::string line;
  if (Eof()) return line;
  offset_ = Scan(offset_, &line);
  return line;
}

std::string TMapTextfile::LineAt(std::int64_t offset) const {
  std::string line;
  if (file_.IsOpen()) Scan(offset, &line);
  return line;
}

std::int64_t TMapTextfile::NextLineStart(std::int64_t offset) const {
  return file_.IsOpen() ? Scan(offset, nullptr) : 0;
}

const char* TMapTextfile::PointerAt(std::int64_t offset) const {
  if (!file_.Data()) return nullptr;
  if (offset < 0) offset = 0;
  // An offset equal to the size gives the end pointer, one past the last byte.
  if (offset > Size()) offset = Size();
  return file_.Data() + offset;
}
