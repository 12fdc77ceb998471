#pragma once

// Records the addresses a program asks the desktop to open (help pages),
// in place of the browser: QDesktopServices::setUrlHandler("file",
// &recorder, "open").

#include <QObject>
#include <QUrl>
#include <vector>

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};
