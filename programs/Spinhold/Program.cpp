#include "Program.h"

#include "TarvoFramework/process/ChildStart.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

using Brinewright::PelmMonitor::IPCConnect;

namespace {

// How long a client gives a server it started in the background to come up.
constexpr unsigned ServerStartSeconds = 5;

} // namespace

Program::Program() : ipcID(EndpointIdentifier()) {}

std::string Program::EndpointIdentifier() {
  const char *id = std::getenv("SPINHOLD_IPC_ID");
  return id && *id ? id : "Spinhold";
}

void Program::OnIPCRequest(IPCConnect &, const std::string &request, std::string &reply) {
  if (boost::iequals(request, "on")) {
    if (started) {
      reply = "Server is already started";
      return;
    }
    started = true;
    token.Post();
  } else if (boost::iequals(request, "off")) {
    if (!started) {
      reply = "Server is already stopped";
      return;
    }
    started = false;
    // allowed-wait: a test peer without a stop; the spinning loop hands the token back at once
    token.Wait(); // takes the token back from the spinning loop
  } else if (boost::iequals(request, "kill")) {
    kill = true;
    token.Post(); // wakes a loop blocked while switched off
  } else {
    reply = "Invalid request";
    return;
  }
  reply = "OK";
}

int Program::RunServer() {
  std::cout << "Starting server standalone" << std::endl;
  return RunServerInternal();
}

int Program::RunServerInternal() {
  try {
    IPCConnect endpoint(ipcID);
    auto connection =
        endpoint.StartServer([this](IPCConnect &e, const std::string &request, std::string &reply) {
          OnIPCRequest(e, request, reply);
        });
    while (!kill) {
      // allowed-wait: a test peer without a stop; the kill request posts the token
      token.Wait();
      token.Post();
    }
    // allowed-wait: a test peer without a stop; the pause lets a reply through
    ::sleep(1); // lets the kill request's reply reach the client
    connection.reset();
    std::cout << "Server was killed" << std::endl;
    endpoint.StopServer();
    return 0;
  } catch (...) {
    std::cout << "Server caught exception" << std::endl;
    return 1;
  }
}

int Program::CallServer(const std::string &request) {
  // One exchange; false when no server answers.
  const auto exchange = [&] {
    try {
      const std::string reply = IPCConnect(ipcID).CallServer(request);
      std::cout << "Server returned: " << reply << std::endl;
      return true;
    } catch (const std::exception &) {
      return false;
    }
  };
  if (exchange())
    return 0;
  std::cout << "Starting server" << std::endl;
  // The server keeps serving in the background, switched off; its standard streams go to
  // /dev/null, so that a caller reading the client's output does not wait for the server.
  Brinewright::TarvoFramework::RunInBackground([this] { return RunServerInternal(); });
  // allowed-wait: a test peer without a stop; the pause lets a server start
  ::sleep(ServerStartSeconds);
  if (exchange())
    return 0;
  std::cout << "Failed to contact server" << std::endl;
  return 1;
}
