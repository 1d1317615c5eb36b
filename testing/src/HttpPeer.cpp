#include "TarvoTesting/HttpPeer.h"

#include "Loopback.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Brinewright::Testing {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string &s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool SendAll(int fd, const std::string &data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Splits "name: value" header lines (one block ended by an empty line).
std::vector<std::pair<std::string, std::string>> ParseHeaderLines(const std::string &block) {
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t pos = 0;
  while (pos < block.size()) {
    auto end = block.find("\r\n", pos);
    if (end == std::string::npos)
      end = block.size();
    const std::string line = block.substr(pos, end - pos);
    pos = end + 2;
    const auto colon = line.find(':');
    if (colon != std::string::npos)
      headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  return headers;
}

// The value of attribute `key` in a header value such as
// `form-data; name="file"; filename="x"`, unquoted; empty when absent.
std::string Attribute(const std::string &value, const std::string &key) {
  std::size_t pos = 0;
  while ((pos = value.find(';', pos)) != std::string::npos) {
    ++pos;
    const auto eq = value.find('=', pos);
    if (eq == std::string::npos)
      return "";
    if (Lower(Trim(value.substr(pos, eq - pos))) != key)
      continue;
    std::string v = value.substr(eq + 1);
    if (!v.empty() && v[0] == '"')
      return v.substr(1, v.find('"', 1) - 1);
    return Trim(v.substr(0, v.find(';')));
  }
  return "";
}

std::vector<HttpPart> ParseMultipart(const std::string &body, const std::string &boundary) {
  std::vector<HttpPart> parts;
  const std::string text = "\r\n" + body;
  const std::string delimiter = "\r\n--" + boundary;
  auto pos = text.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (text.compare(pos, 2, "--") == 0)
      break;
    pos = text.find("\r\n", pos);
    if (pos == std::string::npos)
      break;
    pos += 2;
    const auto headerEnd = text.find("\r\n\r\n", pos);
    if (headerEnd == std::string::npos)
      break;
    const auto next = text.find(delimiter, headerEnd + 4);
    if (next == std::string::npos)
      break;
    HttpPart part;
    for (const auto &[name, value] : ParseHeaderLines(text.substr(pos, headerEnd - pos))) {
      if (Lower(name) == "content-disposition") {
        part.name = Attribute(value, "name");
        part.fileName = Attribute(value, "filename");
      } else if (Lower(name) == "content-type") {
        part.contentType = value;
      }
    }
    part.data = text.substr(headerEnd + 4, next - headerEnd - 4);
    parts.push_back(std::move(part));
    pos = next;
  }
  return parts;
}

// Buffered reading from one connection; every wait can be cut short by the peer's stop.
class Reader {
public:
  Reader(int fd, const std::function<bool(int)> &waitReadable)
      : fd_(fd), waitReadable_(waitReadable) {}

  // Reads until `delimiter`; returns the text before it and consumes both.
  bool ReadUntil(const std::string &delimiter, std::string &out) {
    std::size_t found;
    while ((found = buffer_.find(delimiter)) == std::string::npos)
      if (!Fill())
        return false;
    out = buffer_.substr(0, found);
    buffer_.erase(0, found + delimiter.size());
    return true;
  }

  bool ReadExactly(std::size_t count, std::string &out) {
    while (buffer_.size() < count)
      if (!Fill())
        return false;
    out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
  }

private:
  bool Fill() {
    if (!waitReadable_(fd_))
      return false;
    char chunk[4096];
    ssize_t n;
    do
      n = ::recv(fd_, chunk, sizeof chunk, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
      return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::function<bool(int)> waitReadable_;
  std::string buffer_;
};

bool ReadChunkedBody(Reader &reader, std::string &body) {
  for (;;) {
    std::string sizeLine;
    if (!reader.ReadUntil("\r\n", sizeLine))
      return false;
    const std::size_t size = std::strtoul(sizeLine.c_str(), nullptr, 16);
    if (size == 0) {
      std::string trailer;
      do
        if (!reader.ReadUntil("\r\n", trailer))
          return false;
      while (!trailer.empty());
      return true;
    }
    std::string chunk, crlf;
    if (!reader.ReadExactly(size, chunk) || !reader.ReadExactly(2, crlf))
      return false;
    body += chunk;
  }
}

} // namespace

int ListenOnLoopback(const char *peer, int &port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    if (fd >= 0)
      ::close(fd);
    throw std::runtime_error(std::string(peer) + ": cannot listen on a loopback port");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

HttpReply HttpReply::Ok(const std::string &body) {
  return Status("HTTP/1.1 200 OK", body);
}

HttpReply HttpReply::Status(const std::string &statusLine, const std::string &body) {
  HttpReply reply;
  reply.statusLine = statusLine;
  reply.body = body;
  return reply;
}

HttpReply HttpReply::Silent() {
  HttpReply reply;
  reply.closeWithoutReply = true;
  return reply;
}

bool HttpRequest::HasHeader(const std::string &name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto &h) { return Lower(h.first) == Lower(name); });
}

std::string HttpRequest::Header(const std::string &name) const {
  for (const auto &[key, value] : headers)
    if (Lower(key) == Lower(name))
      return value;
  return "";
}

const HttpPart &HttpRequest::Part(const std::string &name) const {
  for (const auto &part : parts)
    if (part.name == name)
      return part;
  throw std::out_of_range("HttpRequest has no part named '" + name + "'");
}

HttpPeer::HttpPeer() {
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("HttpPeer: pipe failed");
  try {
    listenFd_ = ListenOnLoopback("HttpPeer", port_);
  } catch (const std::exception &) {
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    throw;
  }
  thread_ = std::thread([this] { Serve(); });
}

HttpPeer::~HttpPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  const char wake = 'x';
  (void)!::write(wakePipe_[1], &wake, 1);
  thread_.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

std::string HttpPeer::HostAddress() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void HttpPeer::Script(const HttpReply &reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(reply);
}

void HttpPeer::SetDefaultReply(const HttpReply &reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultReply_ = reply;
}

std::vector<HttpRequest> HttpPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<HttpRequest> HttpPeer::RequestsTo(const std::string &targetStart) const {
  std::vector<HttpRequest> found;
  for (const HttpRequest &request : Requests())
    if (request.target.rfind(targetStart, 0) == 0)
      found.push_back(request);
  return found;
}

std::size_t HttpPeer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

HttpRequest HttpPeer::LastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requests_.empty())
    throw std::logic_error("HttpPeer: no request has arrived");
  return requests_.back();
}

HttpReply HttpPeer::NextReply() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (script_.empty())
    return defaultReply_;
  HttpReply reply = script_.front();
  script_.pop_front();
  return reply;
}

// True when fd has data (or was closed by the client); false when the peer stops.
bool HttpPeer::WaitReadable(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 || fds[1].revents != 0)
      return false;
    if (fds[0].revents != 0)
      return true;
  }
}

void HttpPeer::Serve() {
  while (WaitReadable(listenFd_)) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    HandleConnection(fd);
    ::close(fd);
  }
}

void HttpPeer::HandleConnection(int fd) {
  Reader reader(fd, [this](int f) { return WaitReadable(f); });
  HttpRequest request;
  std::string head;
  if (!reader.ReadUntil("\r\n\r\n", head))
    return;
  const auto lineEnd = std::min(head.find("\r\n"), head.size());
  request.requestLine = head.substr(0, lineEnd);
  request.headers = ParseHeaderLines(head.substr(std::min(lineEnd + 2, head.size())));
  const auto sp1 = request.requestLine.find(' ');
  const auto sp2 = request.requestLine.rfind(' ');
  if (sp1 != std::string::npos && sp2 > sp1) {
    request.method = request.requestLine.substr(0, sp1);
    request.target = request.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = request.requestLine.substr(sp2 + 1);
  }

  if (Lower(request.Header("Expect")) == "100-continue" &&
      !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
    return;
  if (Lower(request.Header("Transfer-Encoding")) == "chunked") {
    if (!ReadChunkedBody(reader, request.body))
      return;
  } else if (request.HasHeader("Content-Length")) {
    const std::size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
    if (!reader.ReadExactly(length, request.body))
      return;
  }
  const std::string contentType = request.Header("Content-Type");
  if (Lower(contentType).rfind("multipart/form-data", 0) == 0)
    request.parts = ParseMultipart(request.body, Attribute(contentType, "boundary"));

  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }

  const HttpReply reply = NextReply();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_.wait_for(lock, reply.delay, [this] { return stop_; }))
      return;
  }
  if (reply.closeWithoutReply)
    return;
  std::string out = reply.statusLine + "\r\n";
  for (const auto &header : reply.headers)
    out += header + "\r\n";
  out += "\r\n" + reply.body;
  if (SendAll(fd, out))
    ::shutdown(fd, SHUT_WR);
}

} // namespace Brinewright::Testing
