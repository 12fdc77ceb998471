// The translation tables dialog's way to the host session: the host's table
// list and the table download run on the main window's conversation, as one
// exchange each, and a broken conversation ends the session.

#include "foundation/host/Orvadene1.h"
#include "foundation/host/OrvadeneChannel.h"
#include "viewer-dialogs/Tables1.h"
#include "viewer/Main1.h"

class TMain::TTablesLink : public TTablesOwner {
 public:
  explicit TTablesLink(TMain& Main) : main_(Main) {}

  int GetObjList(const std::string& Kind, std::vector<std::string>& Names,
                 std::vector<std::string>& Descriptions) override {
    if (!main_.Connected) return 1;
    if (Kind != "Table") return main_.GetObjList(Kind, Names, Descriptions);
    const int result = main_.GetObjList(Kind, main_.HostTableNames, main_.HostTableDescriptions);
    Names = main_.HostTableNames;
    Descriptions = main_.HostTableDescriptions;
    return result;
  }

  THostReply RunExchange(const std::function<THostReply(THostChannel&)>& Exchange) override {
    if (!main_.Connected) return Failure(THostStatus::Refused, "not signed on");
    TExchangeScope exchange(main_);
    TOrvadeneChannel channel(*main_.Comms);
    const THostReply reply = Exchange(channel);
    main_.SessionBroken(reply.SessionBroken());
    return reply;
  }

  bool HostConnected() const override { return main_.Connected; }

 private:
  TMain& main_;
};

std::unique_ptr<TTablesOwner> TMain::MakeTablesOwner() { return std::make_unique<TTablesLink>(*this); }
