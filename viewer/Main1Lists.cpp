// The value lists behind the list-kind box and the value box, and the
// host's object lists (queues, translation tables).

#include <QApplication>
#include <QComboBox>

#include "foundation/HostRequests.h"
#include "foundation/OrvadeneChannel.h"
#include "foundation/StartupForm1.h"
#include "viewer/Main1.h"

int TMain::GetObjList(const std::string& Kind, std::vector<std::string>& Names,
                      std::vector<std::string>& Descriptions) {
  TExchangeScope exchange(*this);
  SetStatusText(0, "List of " + Kind + "s is being retrieved");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ownStatus = StatusForm == nullptr;
  if (ownStatus) StatusForm = new TStartupForm(this, this);
  ShowStatus("Retrieving list of " + Kind + "s...");

  Names.clear();
  Descriptions.clear();
  TOrvadeneChannel channel(*Comms);
  TPollControl poll;
  poll.Pump = [this] { PumpEvents(); };
  const THostReply reply =
      RetrieveObjectList(channel, Kind, poll, [&](const std::vector<TObjectListItem>& Items) {
        for (const TObjectListItem& item : Items) {
          Names.push_back(HostFieldText(item.Entry()));
          Descriptions.push_back(HostFieldText(item.Description));
        }
        const std::string count = std::to_string(Names.size());
        SetStatusText(3, count + " " + Kind + "(s)");
        ShowStatus("Retrieving list of " + Kind + "s...(" + count + ")");
      });
  SetStatusText(3, "");
  int result = 0;
  if (reply.Ok()) {
    SetStatusText(0, "Ok. " + std::to_string(reply.Total) + " " + Kind + " entries retrieved.");
  } else {
    SetStatusText(0, "Error downloading list of " + Kind + "s.");
    result = 1;
    SessionBroken(reply.SessionBroken());
  }
  // A request refused unsent (another exchange runs) fetched nothing: the
  // list is asked for again next time.
  const bool asked = reply.Status != THostStatus::Busy;
  if (Kind == "Queue" && asked) QueueListLoaded = true;
  if (Kind == "Table" && asked) TableListLoaded = true;
  QApplication::restoreOverrideCursor();
  if (ownStatus) CloseStatus();
  return result;
}

void TMain::FuncBoxChange() {
  ChoiceBox->clear();
  const std::optional<TListKind> kind = ListKindFromName(FuncBox->currentText().toStdString());
  if (!kind) return;
  const bool mayChange = Rights.MayChange(*kind);
  ChoiceBox->setEditable(mayChange);
  if (mayChange) ChoiceBox->setInsertPolicy(QComboBox::NoInsert);
  if (*kind == TListKind::Queue && mayChange && !QueueListLoaded && LoadQsListWhen == 1 && Connected) {
    const bool outer = InExchange();
    GetObjList("Queue", Values.Queue, Values.QueueDescriptions);
    if (!outer) SetButtons(true);
  }
  for (const std::string& value : Values.Of(*kind)) ChoiceBox->addItem(QString::fromStdString(value));
  if (ChoiceBox->count() > 0) ChoiceBox->setCurrentIndex(0);
}
