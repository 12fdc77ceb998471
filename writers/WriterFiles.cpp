/*
 * Splits report text into lines, streams a report file line by line through one 1 MiB block, and
 * writes documents through an atomic file writer. A writer calls Open, then Line for the head,
 * then BeginBody, then Line for the body, then Finish. With a held body, body lines wait in an
 * unnamed scratch file until Finish, which writes the `between` lines after the head and then
 * copies the body in. FinishWrittenDocument wraps Finish and can then open the result on the
 * desktop.
 */
#include "writers/WriterFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>

#include "platform/ShellOpen.h"
#include "platform/TempFiles.h"

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is a single break: the LF is stepped over, so "a\r\nb" gives "a" and "b" with no empty
    // line between them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TReportLineReader::~TReportLineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TReportLineReader::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // A path that opens but is a directory or device is closed again, so Open fails for it.
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  // Reset so that a reused reader keeps no position, pending LF or failure from the previous file.
  pos_ = end_ = 0;
  skipLf_ = failed_ = false;
  return fd_ >= 0;
}

bool TReportLineReader::Fill() {
  constexpr std::size_t kBlock = 1 << 20;
  if (fd_ < 0 || failed_) return false;
  if (block_.size() != kBlock) block_.resize(kBlock);
  for (;;) {
    ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    pos_ = 0;
    // End of file (0) and an error both leave the block empty, so Next stops.
    end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n > 0;
  }
}

bool TReportLineReader::Next(std::string& line) {
  line.clear();
  bool any = false;  // a line has begun (it may be empty)
  for (;;) {
    // A line that ran to the end of the data still counts, unless a read failed.
    if (pos_ == end_ && !Fill()) return any && !failed_;
    if (skipLf_) {
      skipLf_ = false;
      // The LF may be the first byte of a new block; if it was the block's only byte, read on.
      if (block_[pos_] == '\n' && ++pos_ == end_) continue;
    }
    const char* begin = block_.data() + pos_;
    const char* stop = block_.data() + end_;
    const char* at = begin;
    while (at != stop && *at != '\r' && *at != '\n') ++at;
    line.append(begin, at);
    pos_ = static_cast<std::size_t>(at - block_.data());
    // The line continues past this block: keep its part and read the next block.
    if (at == stop) {
      any = true;
      continue;
    }
    skipLf_ = *at == '\r';
    ++pos_;
    return true;
  }
}

TWriterOutput::~TWriterOutput() {
  if (body_) std::fclose(body_);
}

bool TWriterOutput::Open(const std::string& path, bool holdBody) {
  failed_ = inBody_ = false;
  if (!file_.Open(path)) return false;
  if (!holdBody) return true;
  // The scratch file lies beside the document (where its space is meant to
  // be) and has no name once open: nothing is left behind, whatever happens.
  const std::string folder = FolderOf(path);
  const std::string scratch = MakeTempFile(".body-", folder);
  if (scratch.empty()) return false;
  body_ = std::fopen(scratch.c_str(), "w+b");
  ::unlink(scratch.c_str());
  if (!body_) return false;
  std::setvbuf(body_, nullptr, _IOFBF, 1 << 20);
  return true;
}

void TWriterOutput::Line(std::string_view text) {
  // Body lines go to the scratch file only when Open was given holdBody; otherwise every line goes
  // to the new file.
  if (inBody_ && body_) {
    if (std::fwrite(text.data(), 1, text.size(), body_) != text.size() || std::fwrite("\r\n", 1, 2, body_) != 2)
      failed_ = true;
    return;
  }
  if (!file_.Write(text) || !file_.Write("\r\n")) failed_ = true;
}

void TWriterOutput::BeginBody() { inBody_ = true; }

bool TWriterOutput::Finish(const std::vector<std::string>& between) {
  inBody_ = false;
  // inBody_ is already false here, so these lines follow the head directly.
  for (const std::string& line : between) Line(line);
  if (body_) {
    // On a failed flush or rewind, failed_ is set and the copy loop below does not run.
    if (std::fflush(body_) != 0 || std::fseek(body_, 0, SEEK_SET) != 0) failed_ = true;
    std::string block(1 << 20, '\0');
    while (!failed_) {
      std::size_t n = std::fread(block.data(), 1, block.size(), body_);
      if (n > 0 && !file_.Write(std::string_view(block.data(), n))) failed_ = true;
      // A short read means end of file or an error; ferror tells which.
      if (n < block.size()) {
        if (std::ferror(body_)) failed_ = true;
        break;
      }
    }
    std::fclose(body_);
    body_ = nullptr;
  }
  if (failed_) {
    file_.Abandon();
    return false;
  }
  return file_.Commit();
}

std::string ReplacePageNumber(std::string_view text, int page) {
  const std::string number = std::to_string(page);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With page 3, "img&p.png" becomes "img3.png"; a lone "&" at the very end stays as it is.
    if (text[i] == '&' && i + 1 < text.size() && (text[i + 1] == 'p' || text[i + 1] == 'P')) {
      out += number;
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool OpenWrittenDocument(const std::string& path) {
  // Without a QGuiApplication (no application, or a console one), nothing is started.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  return OpenDocument(path);
}

int FinishWrittenDocument(TWriterOutput& output, const std::vector<std::string>& between, const std::string& path,
                          bool openAfterWrite, int resultWhenWritten) {
  if (!output.Finish(between)) return 4;
  if (openAfterWrite && !OpenWrittenDocument(path)) return 5;
  return resultWhenWritten;
}
