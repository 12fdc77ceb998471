#pragma once

// The viewer's main window against the host simulator: a simulator with the
// sample data on a loopback port, the settings that make it the default
// system, and helpers that answer the window's modal dialogs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/host/HostRecords.h"
#include "foundation/Prompts.h"
#include "tests/support/WhenShown.h"
#include "tools/hostsim/HostSim.h"
#include "tools/hostsim/SpoolStore.h"
#include "viewer/Main1.h"

class QWidget;

namespace viewertest {

using testenv::WhenShown;

// Keys of spooled files of the sample data: three text files of one job
// and an image file.
inline const std::string kSamplePayReg = MakeSplfKey("PAYREG", "000001", "PAYROLL", "JSMITH", "123456");
inline const std::string kSampleCheques = MakeSplfKey("CHEQUES", "000002", "PAYROLL", "JSMITH", "123456");
inline const std::string kSampleJobLog = MakeSplfKey("QPJOBLOG", "000003", "PAYROLL", "JSMITH", "123456");
inline const std::string kSampleInvImg = MakeSplfKey("INVIMG", "000009", "INVOICING", "MBROWN", "123460");

// A simulator with the sample data.
struct TSim {
  explicit TSim(const std::string& Name, const std::string& ServerVersion = "");
  std::unique_ptr<hostsim::TSpoolStore> Store;
  std::unique_ptr<hostsim::THostSim> Sim;
  int Port() const { return Sim->Port(); }
  // The request words of the last connection, in order.
  std::vector<std::string> Words(int Session = -1) const;
  // Words() once the connection has recorded Count requests (a request is
  // recorded after its reply went out, so the client can be ahead), or
  // after a few seconds.
  std::vector<std::string> WaitWords(std::size_t Count, int Session = -1) const;
  int Count(const std::string& Word) const;  // over all connections
  // Count() once at least AtLeast such requests are recorded and none is
  // being answered (its record would follow), or after a few seconds.
  int WaitCount(const std::string& Word, int AtLeast) const;
  // Waits until a connection (the last one by default) has ended.
  bool WaitForEnd(int Session = -1) const;
  // The next request Word (of RequestLength bytes) gets Reply; the requests
  // after it are answered from the sample data again.
  void ScriptOnce(const std::string& Word, std::size_t RequestLength, const std::string& Reply);
};

// A main window whose spooled-file list is a plain selection: Selected
// holds the keys in selection order, ImageKeys those of image ("*AFPDS")
// files; OnDeselect hears each row the window deselects.
class TSelectingMain : public TMain {
 public:
  using TMain::TMain;
  std::vector<std::string> SelectedSplfKeys() const override { return Selected; }
  void DeselectSplfKey(const std::string& Key) override;
  std::string FirstSelectedDataStreamType() const override;
  std::vector<std::string> Selected;
  std::vector<std::string> ImageKeys;
  std::function<void(const std::string&)> OnDeselect;
};

class ViewerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A shown main window with scripted prompts (Window, when given, made
  // with &prompts).
  TMain& Show(std::unique_ptr<TMain> Window = nullptr);
  // Signs on through the logon dialog: User and Password typed, OK pressed
  // (Cancel when Ok is false). System: the system picked (the default when
  // empty). Returns ConnecttoSys's result.
  int SignOn(const std::string& User, const std::string& Password, const std::string& System = "",
             bool Ok = true);
  // Answers the next logon dialog as SignOn does.
  void AnswerLogon(const std::string& User, const std::string& Password, const std::string& System = "",
                   bool Ok = true);
  // Whether a message containing Text was shown.
  bool Asked(const std::string& Text) const;

  std::unique_ptr<TSim> sim;
  std::unique_ptr<TMain> main;
  TScriptedPrompts prompts{{}, mrIgnore};
  std::vector<std::string> statusTexts;
  std::string initialKind, initialValue;
};

// Keys of two report files of the sample data (job PAYROLL).
inline const std::string kPayRegKey = MakeSplfKey("PAYREG", "000001", "PAYROLL", "JSMITH", "123456");
inline const std::string kChequesKey = MakeSplfKey("CHEQUES", "000002", "PAYROLL", "JSMITH", "123456");

// Delivers what the window posted to itself (the actions following the
// selection) at once, whichever other events the loop has pending, then
// lets the events run.
void CatchUp(TMain& Window);

// Settings helpers.
void PutString(const std::string& Key, const std::string& Name, const std::string& Value);
void PutInteger(const std::string& Key, const std::string& Name, int Value);
void PutMachineInteger(const std::string& Key, const std::string& Name, int Value);

}  // namespace viewertest
