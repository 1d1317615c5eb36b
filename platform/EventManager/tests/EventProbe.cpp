// A subscriber in its own process for the event manager tests: subscribes with
// the label given and prints the name of every event it receives.
#include "TarvoTesting/EventManagerFixture.h"

#include <iostream>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << "usage: EventProbe LABEL [ORB options]\n";
    return 2;
  }
  const std::string label = argv[1];
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  auto *recorder = new Brinewright::Testing::EventRecorder(orb.in(), label);
  recorder->OnPush([](const CosNotification::StructuredEvent &event) {
    std::cout << "event " << event.header.fixed_header.event_name.in() << std::endl;
  });
  std::cout << "subscribed" << std::endl;
  orb->run();
  return 0;
}
