#include "writers/WriterFiles.h"

#include <QGuiApplication>

#include "platform/AtomicFile.h"
#include "platform/ShellOpen.h"
#include "platform/WholeFile.h"

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool LoadReportLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::string text;
  if (!ReadWholeFile(path, text)) return false;
  const std::vector<std::string_view> views = SplitLines(text);
  lines.reserve(views.size());
  for (std::string_view line : views) lines.emplace_back(line);
  return true;
}

bool SaveLinesAtomically(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return !path.empty() && WriteFileAtomically(path, text);
}

std::string ReplacePageNumber(std::string_view text, int page) {
  const std::string number = std::to_string(page);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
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
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  return OpenDocument(path);
}

int SaveWrittenLines(const std::string& path, const std::vector<std::string>& lines, bool openAfterWrite,
                     int resultWhenWritten) {
  if (!SaveLinesAtomically(path, lines)) return 4;
  if (openAfterWrite && !OpenWrittenDocument(path)) return 5;
  return resultWhenWritten;
}
