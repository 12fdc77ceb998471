// The window-free parts of searching and printing: the search text's
// escapes and the printed page's layout.

#include <gtest/gtest.h>

#include "controls/FileView.h"

namespace {

using namespace std::string_literals;

TEST(TextViewerSearchTest, EscapesOfTheSearchText) {
  struct Case {
    std::string text, bytes;
  };
  for (const Case& c : {Case{"^065", "A"}, Case{"x^Py", "x\r\ny"}, Case{"a^65", "aA"}, Case{"^000", "\0"s},
                        Case{"^l^T^^^p", "\f\t^\r\n"}, Case{"end^", "end^"}, Case{"^2555", "\xFF" "5"},
                        Case{"^9", "\t"}, Case{"plain", "plain"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TTextViewer::DecodeSearchText(c.text), c.bytes);
  }
  const std::string code = "Code after the ^ must be between 0 and 255 and be three digits long";
  for (const auto& [text, message] : {std::pair<std::string, std::string>{"^65x", code}, {"^256", code},
                                      {"^1a", code}, {"^x", "Unknown Character in search/replace text"},
                                      {"a^ b", "Unknown Character in search/replace text"}}) {
    SCOPED_TRACE(text);
    try {
      TTextViewer::DecodeSearchText(text);
      ADD_FAILURE() << "accepted";
    } catch (const EUserError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(TextViewerSearchTest, ThePrintedPage) {
  const std::array<float, 6> defaults{0.5f, 0.5f, 0.75f, 1.0f, 0.25f, 0.25f};
  // 11 inches at 600 dpi, 100-pixel lines: 55 lines between the margins.
  TPrintLayout l = ComputePrintLayout(defaults, 600, 600, 6600, 100);
  EXPECT_EQ(l.LinesPerPage, 55);
  EXPECT_EQ(l.Left, 300);
  EXPECT_EQ(l.Right, 300);
  EXPECT_EQ(l.Top, 450);
  EXPECT_EQ(l.Bottom, 600);
  EXPECT_EQ(l.HeaderY, 150);
  EXPECT_EQ(l.FooterY, 150);
  // Margins larger than the page leave one line.
  EXPECT_EQ(ComputePrintLayout({0, 0, 6, 6, 0, 0}, 600, 600, 6600, 100).LinesPerPage, 1);
  // No printer, or no line height: 66 lines and no margins.
  l = ComputePrintLayout(defaults, 0, 0, 0, 17);
  EXPECT_EQ(l.LinesPerPage, 66);
  EXPECT_EQ(l.Top + l.Left + l.Bottom + l.Right + l.HeaderY + l.FooterY, 0);
  EXPECT_EQ(ComputePrintLayout(defaults, 600, 600, 6600, 0).LinesPerPage, 66);
}

}  // namespace
