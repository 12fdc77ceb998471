// Outlines (bookmarks) of the PDF writer: one item per page, or one item
// per new anchor-and-key title found in the report lines.

#include <new>

#include "foundation/Helpers1.h"
#include "writers/BookmarkKeys.h"
#include "writers/MapTextfile.h"
#include "writers/PDFWriter.h"
#include "writers/PDFWriterParts.h"
#include "writers/PdfDocument.h"

namespace {

// An entry holds at most this many characters: title, separator "#@%",
// page reference and a blank.
constexpr std::size_t kEntryLimit = 100;

}  // namespace

int TPDFWriter::AddPageItem(int pageNumber, int pageObject) {
  try {
    outlineTitles_.push_back("Page " + std::to_string(pageNumber));
    outlinePages_.push_back(pageObject);
  } catch (const std::bad_alloc&) {
    return 81;
  }
  return 0;
}

int TPDFWriter::FindBookmark(std::size_t lineIndex) {
  const std::string line = input_->LineAt(lineStarts_[lineIndex]);
  std::string keyLine;
  bool inside = false;
  const long long keyIndex = static_cast<long long>(lineIndex) + KeyOffset;
  if (keyIndex >= 0 && static_cast<std::size_t>(keyIndex) < lineCount_) {
    keyLine = input_->LineAt(lineStarts_[static_cast<std::size_t>(keyIndex)]);
    inside = true;
  }
  // A key line outside the report gives an empty key, and still an item.
  const auto match = bookmarks_->Find(line, inside ? std::optional<std::string_view>(keyLine) : std::nullopt);
  if (!match) return 0;
  std::string trimmed = TrimText(match->Title);
  if (trimmed.empty()) return 0;
  // Keep the page reference whole: a long title is shortened instead.
  const std::size_t room = kEntryLimit - 3 - Ref(currentPageObject_).size() - 1;
  if (trimmed.size() > room) trimmed.resize(room);
  try {
    outlineTitles_.push_back(trimmed);
    outlinePages_.push_back(currentPageObject_);
  } catch (const std::bad_alloc&) {
    return 82;
  }
  return 0;
}

void TPDFWriter::WriteOutlines() {
  std::size_t n = outlineTitles_.size();
  outlineItemsFound_ = n;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  if (bookmarkSort_) {
    // By the whole entry (title, separator, reference), ignoring case.
    SortBookmarks(order, [&](std::size_t i) { return outlineTitles_[i] + "#@%" + Ref(outlinePages_[i]) + " "; });
  }
  std::vector<std::string> titles;
  std::vector<int> pages;
  for (std::size_t i : order) {
    titles.push_back(outlineTitles_[i]);
    pages.push_back(outlinePages_[i]);
  }
  if (titles.empty()) {
    // No anchor was found: one item says so and leads to the first page.
    titles.push_back(AnchorText + " - Not Found");
    pages.push_back(pageObjects_.empty() ? 0 : pageObjects_.front());
  }
  const std::size_t items = titles.size();

  outlinesObject_ = doc_->NewObject();
  const int root = outlinesObject_;
  doc_->BeginObject(TPdfDocument::OutlineRoot, root);
  doc_->Append(TPdfDocument::OutlineRoot, "<< \r/Type /Outlines\r/Count " + std::to_string(items) + "\r/First " +
                                              Ref(root + 1) + "\r/Last " + Ref(root + static_cast<int>(items)) +
                                              "\r>> \rendobj\r");
  std::string& out = doc_->Text(TPdfDocument::OutlineItems);
  for (std::size_t i = 0; i < items; ++i) {
    const int item = doc_->NewObject();
    doc_->BeginObject(TPdfDocument::OutlineItems, item);
    if (Encrypt) MakeObjectKey(item);
    out += "<< \r/Title " + TextStringObject(titles[i], item) + "\r";
    out += "/Dest [ " + Ref(pages[i]) + "  /XYZ null null null ]\r";
    out += "/Parent " + Ref(root) + "\r";
    if (i + 1 < items) out += "/Next " + Ref(item + 1) + "\r";
    if (i > 0) out += "/Prev " + Ref(item - 1) + "\r";
    out += ">> \rendobj\r";
  }
  outlineTitles_.swap(titles);
}
