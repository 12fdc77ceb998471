// The monitor's About box. The monitor asks the host for its versions and
// modules right after each sign-on (the poll owns the conversation later),
// so the box shows what that answer held and does not ask when shown.

#include "foundation/forms/About1.h"
#include "foundation/host/Orvadene1.h"
#include "monitor/Main1.h"

void TMain::CreateAboutBox() {
  aboutOwner_ = std::make_unique<TCommsAboutOwner>(
      [this] { return Connected; }, [this] { return Comms.get(); },
      [this] { ErrorAndDisconnect("the host's version reply broke off"); });
  AboutBox = std::make_unique<TAboutBox>(aboutOwner_.get(), false);
}

void TMain::About1Click() {
  CreateForms();
  if (HostVersionsKnown) AboutBox->ShowHostInfo(HostVersions);
  AboutBox->exec();
}
