// The administration window's About box. It asks the host for its versions
// and modules each time it is shown while signed on; a reply that breaks
// off ends the session as any other failed exchange does.

#include "foundation/forms/About1.h"
#include "foundation/host/Orvadene1.h"
#include "users/Main1.h"

namespace vellusers {

void TMain::CreateAboutBox() {
  aboutOwner_ = std::make_unique<TCommsAboutOwner>([this] { return Connected; }, [this] { return Comms.get(); },
                                                   [this] { ErrorAndDisconnect(); });
  AboutBox = new TAboutBox(aboutOwner_.get(), true, this);
}

void TMain::About1Click() {
  CreateForms();
  AboutBox->exec();
  // A failed ask ended the session: the actions follow.
  if (!InExchange()) SetButtons();
}

}  // namespace vellusers
