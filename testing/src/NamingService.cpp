/*
 * Starts an omniNames process on a free loopback port and builds the ORB arguments that point
 * programs at it. The NamingService constructor takes a port from FreePort, launches the child and
 * waits until that very process listens and its log announces the root context, moving on to
 * another port if it fails. The port that worked feeds Corbaname, on which OrbArgs, ServerOrbArgs
 * and ServerCommand build. ArgV turns such a word list into the argc/argv form that ORB
 * initialisation takes.
 */
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/Wait.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Brinewright::Testing {

namespace {

// True when process pid itself listens on the loopback port: a port taken by
// another test's server in the meantime would also accept connections.
bool ListensOn(pid_t pid, int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line); // header
  std::set<std::string> inodes;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >> timeout >>
        inode;
    const auto colon = local.find(':');
    if (state != "0A" || colon == std::string::npos)
      continue;
    // The port follows the colon in hexadecimal: 0100007F:1F90 gives 0x1F90, which is 8080.
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
      inodes.insert("socket:[" + inode + "]");
  }
  if (inodes.empty())
    return false;
  std::error_code ec;
  // The table gives a socket's inode but no process, so the owner is found through pid's
  // descriptor links, which read socket:[inode]. A pid that has gone sets ec and the loop has no
  // entries.
  for (const auto &fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    const auto target = std::filesystem::read_symlink(fd.path(), lec);
    if (!lec && inodes.count(target.string()))
      return true;
  }
  return false;
}

bool LogMentions(const std::string &path, const std::string &text) {
  std::ifstream log(path);
  std::stringstream content;
  content << log.rdbuf();
  return content.str().find(text) != std::string::npos;
}

std::string OmniNamesProgram() {
  const char *p = std::getenv("OMNINAMES");
  return p && *p ? p : TARVO_OMNINAMES;
}

} // namespace

// Port 0 lets the kernel choose, and getsockname reads the choice back. The socket is closed
// before returning, so nothing reserves the port and the caller has to cope with losing it.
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
    // omniNames listens before its root context exists; until then a resolve
    // gets OBJECT_NOT_EXIST, so wait for the log line that announces it too.
    const std::string errlog = dir + "/omniNames.err";
    // A log left by an earlier attempt could already hold the awaited line and end the wait too
    // soon.
    std::filesystem::remove(errlog);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{OmniNamesProgram(), "-start", p, "-always", "-datadir", dir,
                                 "-errlog", errlog, "-ORBendPoint", "giop:tcp:127.0.0.1:" + p},
        dir + "/omniNames.out");
    // The wait also ends when the child exits, so a lost port does not cost the full ten seconds;
    // Running is asked again to tell that ending from success.
    if (WaitUntil(
            [&] {
              return !process_->Running() ||
                     (ListensOn(process_->Pid(), port_) && LogMentions(errlog, "Root context is"));
            },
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

std::vector<std::string> NamingService::ServerOrbArgs() const {
  std::vector<std::string> args = OrbArgs();
  args.push_back("-ORBendPoint");
  // With no port after the colon the ORB takes a free one, so servers side by side do not collide.
  args.push_back("giop:tcp:127.0.0.1:");
  return args;
}

std::vector<std::string> ServerCommand(std::vector<std::string> words,
                                       const NamingService &naming) {
  for (std::string &arg : naming.ServerOrbArgs())
    words.push_back(std::move(arg));
  return words;
}

ArgV::ArgV(const std::vector<std::string> &args) : store_(args) {
  // Argument parsing skips argv[0] as the program name, hence the placeholder. The pointers are
  // taken after this insert because it can move the strings.
  store_.insert(store_.begin(), "test");
  for (auto &s : store_)
    ptrs_.push_back(s.data());
  // The closing null is not counted: two arguments give argc_ 3 and four pointers.
  ptrs_.push_back(nullptr);
  argc_ = static_cast<int>(store_.size());
}

} // namespace Brinewright::Testing
