#include "Program.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

using Brinewright::PelmMonitor::IPCConnect;

namespace {

// How long a client gives a server it started in the background to come up.
constexpr unsigned ServerStartSeconds = 5;

// The background server must not keep the client's standard streams: a caller reading the
// client's output through a pipe would otherwise wait for the server to end as well.
void DetachStandardStreams() {
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull == -1)
    return;
  for (int fd = 0; fd <= 2; ++fd)
    ::dup2(devNull, fd);
  if (devNull > 2)
    ::close(devNull);
}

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
  if (::fork() == 0) {
    DetachStandardStreams();
    std::exit(RunServerInternal());
  }
  // allowed-wait: a test peer without a stop; the pause lets a server start
  ::sleep(ServerStartSeconds);
  if (exchange())
    return 0;
  std::cout << "Failed to contact server" << std::endl;
  return 1;
}
