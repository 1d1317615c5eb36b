// Serves one tie servant of every interface of the module over loopback and
// writes "<repository ID> <IOR>" lines to the file named by its argument, so
// that a test in another process calls them through marshalled requests.
// Runs until it is killed.

#include "ContractServant.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/prctl.h>

using namespace POA_Brinewright::Tarvo;
using Brinewright::Tarvo::IdlTesting::ContractServant;

namespace {

template <template <class> class Tie>
void Serve(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, ContractServant &impl,
           std::ostream &out) {
  PortableServer::ServantBase_var servant = new Tie<ContractServant>(impl);
  PortableServer::ObjectId_var id = poa->activate_object(servant);
  CORBA::Object_var ref = poa->id_to_reference(id);
  CORBA::String_var ior = orb->object_to_string(ref);
  out << servant->_mostDerivedRepoId() << ' ' << ior.in() << '\n';
}

} // namespace

int main(int argc, char **argv) {
  // Do not outlive a test that died before it could stop us.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    if (argc != 2) {
      std::cerr << "usage: " << argv[0] << " REFERENCE-FILE [-ORB options]\n";
      return 2;
    }
    const std::string refFile = argv[1];
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
    ContractServant impl;

    const std::string partial = refFile + ".partial";
    {
      std::ofstream out(partial);
      Serve<IPingable_tie>(orb, poa, impl, out);
      Serve<IEventReceiver_tie>(orb, poa, impl, out);
      Serve<IEventManager_tie>(orb, poa, impl, out);
      Serve<ILogger_tie>(orb, poa, impl, out);
      Serve<IPayloadDevice_tie>(orb, poa, impl, out);
      Serve<IPayloadDeviceWithEvents_tie>(orb, poa, impl, out);
      Serve<ISCFile_tie>(orb, poa, impl, out);
      Serve<IStorageController_tie>(orb, poa, impl, out);
      Serve<ICommDevice_tie>(orb, poa, impl, out);
      Serve<IRegistrar_tie>(orb, poa, impl, out);
      Serve<ICommandable_tie>(orb, poa, impl, out);
      Serve<ICommandableWithEvents_tie>(orb, poa, impl, out);
      Serve<IPingableCommandable_tie>(orb, poa, impl, out);
      Serve<IPingableCommandableWithEvents_tie>(orb, poa, impl, out);
      Serve<ICommandablePayloadDevice_tie>(orb, poa, impl, out);
      Serve<ICommandablePayloadDeviceWithEvents_tie>(orb, poa, impl, out);
      Serve<ISensor_tie>(orb, poa, impl, out);
      Serve<ISensorWithEvents_tie>(orb, poa, impl, out);
      Serve<ISensorSC_tie>(orb, poa, impl, out);
      Serve<ISensorSCWithEvents_tie>(orb, poa, impl, out);
      Serve<IDemoSensor_tie>(orb, poa, impl, out);
      Serve<IDemoSensorWithEvents_tie>(orb, poa, impl, out);
      Serve<IRegistrarProcess_tie>(orb, poa, impl, out);
      Serve<IEventManagerProcess_tie>(orb, poa, impl, out);
      if (!out.flush())
        throw std::runtime_error("cannot write " + partial);
    }
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    // The reader sees the file whole or not at all.
    if (std::rename(partial.c_str(), refFile.c_str()) != 0)
      throw std::runtime_error("cannot rename " + partial + " to " + refFile);
    orb->run();
    return 0;
  } catch (const CORBA::Exception &e) {
    std::cerr << "ContractServer: CORBA exception " << e._name() << '\n';
  } catch (const std::exception &e) {
    std::cerr << "ContractServer: " << e.what() << '\n';
  }
  return 1;
}
