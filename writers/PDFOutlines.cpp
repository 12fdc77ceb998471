// Outlines (bookmarks) of the PDF writer: one item per page, or one item
// per new anchor-and-key title found in the report lines.

#include <new>

#include "foundation/Helpers1.h"
#include "writers/BookmarkKeys.h"
#include "writers/PDFWriter.h"
#include "writers/PDFWriterParts.h"
#include "writers/PdfDocument.h"

namespace {

// An entry holds at most this many characters: title, separator "#@%",
// page reference and a blank.
constexpr std::size_t kEntryLimit = 100;

}  // namespace

int TPDFWriter::AddBookmark(std::optional<std::string_view> keyLine) {
  // A key line outside the report gives an empty key, and still an item.
  const auto match = bookmarks_->Take(keyLine);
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
  // Without an anchor every page is an item, titled with its number;
  // otherwise the anchors found are, sorted when asked, or one item that
  // says none was found and leads to the first page.
  const bool pageItems = TrimText(AnchorText).empty();
  std::vector<std::size_t> order;
  if (!pageItems) {
    order.resize(outlineTitles_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (bookmarkSort_) {
      // By the whole entry (title, separator, reference), ignoring case.
      SortBookmarks(order, [&](std::size_t i) { return outlineTitles_[i] + "#@%" + Ref(outlinePages_[i]) + " "; });
    }
  }
  outlineItems_ = pageItems ? pageObjects_.size() : order.size();
  const bool notFound = outlineItems_ == 0;
  const std::size_t items = notFound ? 1 : outlineItems_;

  outlinesObject_ = doc_->NewObject();
  const int root = outlinesObject_;
  doc_->BeginObject(root);
  doc_->Append("<< \r/Type /Outlines\r/Count " + std::to_string(items) + "\r/First " + Ref(root + 1) + "\r/Last " +
               Ref(root + static_cast<int>(items)) + "\r>> \rendobj\r");
  for (std::size_t i = 0; i < items; ++i) {
    std::string title;
    int page = 0;
    if (notFound) {
      title = AnchorText + " - Not Found";
      page = pageObjects_.empty() ? 0 : pageObjects_.front();
    } else if (pageItems) {
      title = "Page " + std::to_string(i + 1);
      page = pageObjects_[i];
    } else {
      title = outlineTitles_[order[i]];
      page = outlinePages_[order[i]];
    }
    const int item = doc_->NewObject();
    doc_->BeginObject(item);
    if (Encrypt) MakeObjectKey(item);
    std::string out = "<< \r/Title " + TextStringObject(title, item) + "\r";
    out += "/Dest [ " + Ref(page) + "  /XYZ null null null ]\r";
    out += "/Parent " + Ref(root) + "\r";
    if (i + 1 < items) out += "/Next " + Ref(item + 1) + "\r";
    if (i > 0) out += "/Prev " + Ref(item - 1) + "\r";
    out += ">> \rendobj\r";
    doc_->Append(out);
  }
}
