#pragma once

// TAboutBox: the "About" box of the viewer, the monitor and the
// administration program. It shows the client version and, behind
// "Details >>", two module lists: the PC modules (the program and the
// libraries that carry the suite on this system, each with the file that is
// loaded, the version it reports and its date) and the host's server
// modules, which it asks the host for with "VerInfo".
//
// The box knows its owner only through TAboutOwner: whether it is signed
// on, its conversation, and how it ends its session after a failed receive.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/host/HostRequests.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;
class THostChannel;

class TAboutOwner {
 public:
  virtual ~TAboutOwner() = default;
  // Signed on to a host.
  virtual bool AboutConnected() const = 0;
  // The conversation with the host (null when there is none).
  virtual THostChannel* AboutChannel() = 0;
  // Ends the session after a failed receive (no "EXIT" sent).
  virtual void ErrorAndDisconnect() = 0;
};

// The owner of a program that holds one conversation object: whether it is
// signed on and the conversation are asked at each use; a failed receive
// runs the program's own session end.
class TOrvadene;
class TOrvadeneChannel;
class TCommsAboutOwner final : public TAboutOwner {
 public:
  TCommsAboutOwner(std::function<bool()> Connected, std::function<TOrvadene*()> Comms,
                   std::function<void()> ErrorAndDisconnect);
  ~TCommsAboutOwner() override;
  bool AboutConnected() const override;
  THostChannel* AboutChannel() override;
  void ErrorAndDisconnect() override;

 private:
  std::function<bool()> connected_;
  std::function<TOrvadene*()> comms_;
  std::function<void()> errorAndDisconnect_;
  std::unique_ptr<TOrvadeneChannel> channel_;
};

// ---------------------------------------------------------------- window-free

// "Server version: " + positions 1-4, + " Update: " + position 5 when that
// is not blank ("V5R1A" gives "Server version: V5R1 Update: A").
std::string AboutServerVersionText(const std::string& Field);
// "Pellar version: " + the field.
std::string AboutPellarVersionText(const std::string& Field);
// CYYMMDDHHMMSS as "YYYY/MM/DD hh:mm:ss" (century "20" for C = 1, else
// "19"); empty when the field is not 13 digits.
std::string AboutHostDateTime(const std::string& Field);
// The four cells of a host module row: library/module, source
// library/file(member) (empty without a source library), the two dates.
std::vector<std::string> AboutHostModuleCells(const THostModuleRecord& Module);

struct TPcModuleRow {
  std::string Module, Path, Version, DateTime;
};
// The program's own row, then one row per library of the suite. A library
// that cannot be found has an empty path, a blank version and "Not found on
// path".
std::vector<TPcModuleRow> PcModuleRows();

// ---------------------------------------------------------------- the form

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  void setVisible(bool Visible) override;
  static constexpr int kCollapsedWidth = 578, kCollapsedHeight = 220;
  static constexpr int kExpandedWidth = 581, kExpandedHeight = 518;

  // AskOnShow: FormShow asks the host for its modules when the owner is
  // connected (the viewer, the administration program); the monitor passes
  // false and calls LoadAs400Info (or ShowHostInfo) after its sign-on.
  TAboutBox(TAboutOwner* Owner, bool AskOnShow, QWidget* Parent = nullptr);

  QLabel* Image1;
  QLabel* CaptionStrip;
  QLabel* AS400Version;
  QLabel* PellarVersion;
  QLabel* PCVersion;
  QWidget* BottomPanel;
  QPushButton* OkBtn;
  QPushButton* DetailsBtn;
  QWidget* ModulesPanel;
  QTreeWidget* PCListView;
  QTreeWidget* AS400ListView;

  void FormCreate();
  void FormShow();
  void FormResize();
  void DetailsBtnClick();
  void OKBtnClick();
  // Asks the host for its versions and modules and shows them. A failed
  // receive ends the owner's session; what was read so far stays shown.
  void LoadAs400Info();
  // Shows versions and modules fetched elsewhere (the monitor's sign-on).
  void ShowHostInfo(const TVersionInfo& Info);

  bool Expanded() const { return height() != kCollapsedHeight; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  // Places the box's top-left at the owner window's centre + (Dx, Dy).
  void PlaceAtCentre(int Dx, int Dy);

  TAboutOwner* owner_;
  bool askOnShow_;
};
