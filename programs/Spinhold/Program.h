// Spinhold: a server that keeps one thread spinning while switched on, and the client that
// switches it on or off, ends it, or starts it in the background when none answers.
#pragma once

#include "IPCConnect.h"
#include "TarvoFramework/concurrency/Semaphore.h"

#include <atomic>
#include <string>

class Program {
public:
  Program();

  // The request handler; runs on the endpoint's listener thread.
  void OnIPCRequest(Brinewright::PelmMonitor::IPCConnect &endpoint, const std::string &request,
                    std::string &reply);
  int RunServer();
  // 0 after a kill request, 1 after an exception.
  int RunServerInternal();
  // 0 when the server replied, 1 otherwise.
  int CallServer(const std::string &request);

  // The endpoint identifier: "Spinhold", or SPINHOLD_IPC_ID from the environment so that
  // tests running side by side never share an endpoint.
  static std::string EndpointIdentifier();

private:
  Brinewright::TarvoFramework::Semaphore token{0, false};
  std::string ipcID;
  bool started = false; // the listener thread alone reads and writes it
  std::atomic<bool> kill{false};
};
