#pragma once

// Stand-ins for the desktop's mail handling in tests: a program "xdg-email"
// first on PATH that records its arguments, and a recorder of the addresses
// handed to the desktop's URL handling for one scheme.

#include <QList>
#include <QObject>
#include <QUrl>
#include <filesystem>
#include <string>

namespace testenv {

// While it lives, a stand-in "xdg-email" is first on PATH. It writes its
// arguments, one per line, into a file and exits with the status set by
// ExitWith (0 by default), after sleeping as long as SleepFor says.
class TStandInMailer {
 public:
  // Name: its folder (two living at once need two names; the later one is
  // first on PATH while it lives).
  explicit TStandInMailer(const std::string& Name = "stand-in");
  ~TStandInMailer();
  TStandInMailer(const TStandInMailer&) = delete;
  TStandInMailer& operator=(const TStandInMailer&) = delete;
  void ExitWith(int Status);
  void SleepFor(int Seconds);
  // Hold: the stand-in stays running (as a mail program left open does)
  // until Release, or a minute at most; then it exits as set.
  void Hold();
  void Release();
  bool Ran() const;
  std::string Args() const;

 private:
  std::filesystem::path dir_;
  std::string path_;
};

// While it lives, the addresses of Scheme that the program opens through
// the desktop come here instead.
class TUrlRecorder : public QObject {
  Q_OBJECT
 public:
  explicit TUrlRecorder(const QString& Scheme);
  ~TUrlRecorder() override;
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& Url) { urls.push_back(Url); }

 private:
  QString scheme_;
};

}  // namespace testenv
