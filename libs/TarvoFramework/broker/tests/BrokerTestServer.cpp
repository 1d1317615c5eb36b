// A small server for the broker tests: serves IPingableCommandableWithEvents
// through its tie under the name and kind given on the command line. The
// command "shutdown" queues the broker's shutdown from inside its own request;
// "shutdown-now" shuts the broker down directly from inside it. With "--start-up-ms N" after
// the kind it holds its requests for N ms after advertising, as a program that is still
// starting up does.
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <chrono>
#include <iostream>
#include <string>
#include <sys/time.h>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::TarvoFramework;

namespace {

class TestProgram : public ICommandableBase {
public:
  explicit TestProgram(IObjectBroker &broker) : broker_(broker) {}

  CORBA::Double Ping() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0)
      return 0.0;
    return tv.tv_sec + tv.tv_usec / 1e6;
  }

  void SendCommand(const CORBA::Any &command, const char *, const char *,
                   CORBA::Any_OUT_arg result) override {
    const char *text = nullptr;
    if (!(command >>= text))
      ThrowCORBAException2<Tarvo::BadParameter>("command", "not a string");
    if (std::string(text) == "shutdown")
      broker_.QueueShutdown();
    else if (std::string(text) == "shutdown-now")
      broker_.Shutdown(true);
    result = new CORBA::Any;
    *result <<= "ok";
  }

  void push_structured_event(const CosNotification::StructuredEvent &) {}
  void disconnect_structured_push_consumer() {}
  void offer_change(const CosNotification::EventTypeSeq &, const CosNotification::EventTypeSeq &) {}

private:
  IObjectBroker &broker_;
};

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::cerr << "usage: BrokerTestServer NAME KIND [ORB options]\n";
    return 2;
  }
  const std::string name = argv[1], kind = argv[2];
  const long startUpMs =
      argc > 4 && std::string(argv[3]) == "--start-up-ms" ? std::stol(argv[4]) : 0;
  try {
    ObjectBroker broker(true);
    broker.Initialize(argc, argv);
    TestProgram program(broker);
    POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<TestProgram> servant(program);
    broker.shutdownSignal.connect(
        [](IObjectBroker &) { std::cout << "shutdown-signal" << std::endl; });
    CORBA::Object_var ref = broker.AdvertizeInstance(&servant, name.c_str(), kind.c_str());
    std::cout << "advertised " << broker.GetStringizedReference(ref.in()) << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(startUpMs));
    broker.ListenForRequests();
    std::cout << "listen-returned" << std::endl;
  } catch (CORBA::Exception &e) {
    std::cout << "Caught CORBA exception: " << DecodeCORBAException(e) << std::endl;
    return 1;
  } catch (const std::exception &e) {
    std::cout << "Caught " << TarvoFramework::RunTimeTypeName(typeid(e)) << ": " << e.what()
              << std::endl;
    return 1;
  }
  return 0;
}
