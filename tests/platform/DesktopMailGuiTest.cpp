// A mailto: address reaches the desktop's URL handler as built.

#include <gtest/gtest.h>

#include <QUrl>
#include <memory>

#include "platform/DesktopMail.h"
#include "platform/ShellOpen.h"
#include "tests/support/DesktopStandIns.h"

namespace {

TEST(DesktopMailGuiTest, MailtoAddressReachesTheUrlHandlerUnchanged) {
  // The recorder takes the mailto scheme for as long as it lives, so OpenUrl's URLs are captured
  // and not launched.
  auto recorder = std::make_unique<testenv::TUrlRecorder>("mailto");
  // Each bare carriage return in the body comes back decoded as CR LF.
  const auto address = MailtoAddress({}, "Attach these files: \r/tmp/a b.pdf \r/tmp/Größe&x=1.pdf \r");
  ASSERT_TRUE(address.has_value());
  EXPECT_TRUE(OpenUrl(*address));
  EXPECT_TRUE(OpenUrl("mailto:"));
  // The URLs are copied before the recorder is destroyed.
  const QList<QUrl> urls = recorder->urls;
  recorder.reset();
  ASSERT_EQ(urls.size(), 2);
  // The encoded URL must equal the built address byte for byte, so Qt re-encoded nothing.
  EXPECT_EQ(urls[0].toEncoded().toStdString(), *address);
  EXPECT_EQ(urls[0].query(QUrl::FullyDecoded).toStdString(),
            "body=Attach these files: \r\n/tmp/a b.pdf \r\n/tmp/Größe&x=1.pdf \r\n");
  EXPECT_EQ(urls[1].toString().toStdString(), "mailto:");
}

}  // namespace
