// The baseline of the bare-ORB benchmarks: a plain omniORB server with no framework,
// bound in the naming service under the name given first on its command line. It answers
// SendCommand with a fixed text ("OK", or the text of the last command "REPLY <text>", so
// that a comparison can give both servers replies of one length), Ping with the number of events
// pushed to it so far, and counts those events without keeping them.
#include "all.hh"

#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

namespace Tarvo = Brinewright::Tarvo;

namespace {

class BareServant : public POA_Brinewright::Tarvo::IPingableCommandableWithEvents {
public:
  CORBA::Double Ping() override { return static_cast<CORBA::Double>(events_.load()); }

  void SendCommand(const CORBA::Any &command, const char *, const char *,
                   CORBA::Any_out result) override {
    const char *text = nullptr;
    result = new CORBA::Any;
    std::lock_guard<std::mutex> guard(replyMutex_);
    if ((command >>= text) && std::strncmp(text, "REPLY ", 6) == 0) {
      reply_ = text + 6;
      *result <<= "OK";
      return;
    }
    *result <<= reply_.c_str();
  }

  void SendCommandWorkaround(const CORBA::Any &command, const char *requester,
                             const char *transactionID, CORBA::Any_out result,
                             Tarvo::SendCommandWorkaroundData_out exceptionInfo) override {
    SendCommand(command, requester, transactionID, result);
    exceptionInfo = new Tarvo::SendCommandWorkaroundData;
    exceptionInfo->exceptionThrown = false;
  }

  void push_structured_event(const CosNotification::StructuredEvent &) override { ++events_; }
  void disconnect_structured_push_consumer() override {}
  void offer_change(const CosNotification::EventTypeSeq &,
                    const CosNotification::EventTypeSeq &) override {}

private:
  std::atomic<unsigned long> events_{0};
  std::mutex replyMutex_;
  std::string reply_ = "OK";
};

} // namespace

int main(int argc, char **argv) {
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    if (argc < 2) {
      std::cerr << "usage: BareServer NAME [ORB options]" << std::endl;
      return 2;
    }
    CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(object.in());
    BareServant servant;
    PortableServer::ObjectId_var id = poa->activate_object(&servant);
    CORBA::Object_var reference = servant._this();
    poa->the_POAManager()->activate();

    object = orb->resolve_initial_references("NameService");
    CosNaming::NamingContext_var naming = CosNaming::NamingContext::_narrow(object.in());
    CosNaming::Name name;
    name.length(1);
    name[0].id = argv[1];
    name[0].kind = "";
    naming->rebind(name, reference.in());
    orb->run();
    orb->destroy();
  } catch (const CORBA::Exception &e) {
    std::cerr << "BareServer: CORBA exception " << e._name() << std::endl;
    return 1;
  }
  return 0;
}
