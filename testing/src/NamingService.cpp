#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/Wait.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Brinewright::Testing {

namespace {

bool CanConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string OmniNamesProgram() {
  const char *p = std::getenv("OMNINAMES");
  return p && *p ? p : "omniNames";
}

} // namespace

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    throw std::runtime_error("FreePort: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("FreePort: bind failed");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

NamingService::NamingService(const std::string &dir) {
  std::filesystem::create_directories(dir);
  // Another test may take the port between FreePort() and omniNames' bind:
  // try a few ports before giving up.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    const std::string p = std::to_string(port_);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{OmniNamesProgram(), "-start", p, "-always", "-datadir", dir,
                                 "-errlog", dir + "/omniNames.err", "-ORBendPoint",
                                 "giop:tcp:127.0.0.1:" + p},
        dir + "/omniNames.out");
    if (WaitUntil([&] { return !process_->Running() || CanConnect(port_); },
                  std::chrono::seconds(10)) &&
        process_->Running())
      return;
    process_.reset();
  }
  throw std::runtime_error("NamingService: omniNames did not start (see " + dir + ")");
}

NamingService::~NamingService() = default;

std::string NamingService::Corbaname() const {
  return "corbaname::127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> NamingService::OrbArgs() const {
  return {"-ORBInitRef", "NameService=" + Corbaname()};
}

ArgV::ArgV(const std::vector<std::string> &args) : store_(args) {
  store_.insert(store_.begin(), "test");
  for (auto &s : store_)
    ptrs_.push_back(s.data());
  ptrs_.push_back(nullptr);
  argc_ = static_cast<int>(store_.size());
}

} // namespace Brinewright::Testing
