// The baseline of the bare-ORB benchmarks: a plain omniORB server with no framework,
// bound in the naming service under the name given first on its command line. It answers
// SendCommand with a constant string, Ping with the number of events pushed to it so far,
// and counts those events without keeping them.
#include "all.hh"

#include <atomic>
#include <iostream>

namespace Tarvo = Brinewright::Tarvo;

namespace {

class BareServant : public POA_Brinewright::Tarvo::IPingableCommandableWithEvents {
public:
  CORBA::Double Ping() override { return static_cast<CORBA::Double>(events_.load()); }

  void SendCommand(const CORBA::Any &, const char *, const char *, CORBA::Any_out result) override {
    result = new CORBA::Any;
    *result <<= "OK";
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
