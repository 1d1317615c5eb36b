#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Brinewright::Testing {

// What the peer answers to one request. Nothing is added to the scripted
// header lines (no Content-Length): the peer closes the connection after the
// body, which is how the client sees the end of it.
struct HttpReply {
  std::string statusLine = "HTTP/1.1 200 OK"; // without line end
  std::vector<std::string> headers;           // "Name: value", without line end
  std::string body;
  std::chrono::milliseconds delay{0}; // waited after the request, before answering
  bool closeWithoutReply = false;     // read the request, then hang up silently

  static HttpReply Ok(const std::string &body = "");
  static HttpReply Status(const std::string &statusLine, const std::string &body = "");
  static HttpReply Silent(); // closes without a reply
};

// One part of a multipart/form-data request body.
struct HttpPart {
  std::string name;
  std::string fileName; // the filename attribute, empty when absent
  std::string contentType;
  std::string data;
};

// One request as the peer received it.
struct HttpRequest {
  std::string requestLine; // without line end
  std::string method;
  std::string target; // path and query, as sent
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers; // in arrival order, value trimmed
  std::string body;                                         // after any chunked decoding
  std::vector<HttpPart> parts;                              // when the body is multipart

  // Header names compare without regard to case.
  bool HasHeader(const std::string &name) const;
  std::string Header(const std::string &name) const; // empty when absent
  // The first part of that name; throws std::out_of_range when there is none.
  const HttpPart &Part(const std::string &name) const;
};

// A scripted HTTP server on a free loopback port, served by one thread that
// handles one connection at a time. Replies are taken from the script in
// order; when the script is empty the default reply (200 OK, empty body) is
// used. Stopped, with any delay cut short, when the object goes away.
class HttpPeer {
public:
  HttpPeer();
  ~HttpPeer();
  HttpPeer(const HttpPeer &) = delete;
  HttpPeer &operator=(const HttpPeer &) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string HostAddress() const;

  void Script(const HttpReply &reply);
  void SetDefaultReply(const HttpReply &reply);

  // Requests are recorded before the reply is sent.
  std::vector<HttpRequest> Requests() const;
  std::size_t RequestCount() const;
  // The requests whose target (path and query) starts with the text, in arrival order.
  std::vector<HttpRequest> RequestsTo(const std::string &targetStart) const;
  // The latest request; throws std::logic_error when none arrived.
  HttpRequest LastRequest() const;

private:
  void Serve();
  void HandleConnection(int fd);
  bool WaitReadable(int fd);
  HttpReply NextReply();

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::deque<HttpReply> script_;
  HttpReply defaultReply_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

} // namespace Brinewright::Testing
