#pragma once

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/files/TempFile.h"

#include <atomic>
#include <cstddef>
#include <curl/curl.h>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <sys/select.h>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace Vx9RemotingLib {
namespace CurlUtils {

class CurlEasyException : public std::runtime_error {
public:
  CurlEasyException(CURLcode code, const std::string &message)
      : std::runtime_error(message), code(code) {}
  CURLcode GetCode() const { return code; }

private:
  CURLcode code;
};

class CurlMultiException : public std::runtime_error {
public:
  CurlMultiException(CURLMcode code, const std::string &message)
      : std::runtime_error(message), code(code) {}
  CURLMcode GetCode() const { return code; }

private:
  CURLMcode code;
};

class CurlFormException : public std::runtime_error {
public:
  CurlFormException(CURLFORMcode code, const std::string &message)
      : std::runtime_error(message), code(code) {}
  CURLFORMcode GetCode() const { return code; }

private:
  CURLFORMcode code;
};

class ConnectionFailure : public std::runtime_error {
public:
  explicit ConnectionFailure(const std::string &message) : std::runtime_error(message) {}
};

class ServerDidNotRespond : public std::runtime_error {
public:
  explicit ServerDidNotRespond(const std::string &message) : std::runtime_error(message) {}
};

// Each returns at once when the code is 0, else raises with a text that names the call.
void ThrowEasy(CURLcode code, const std::string &name);
void ThrowMulti(CURLMcode code, const std::string &name);
void ThrowFormAddError(CURLFORMcode code);

// Base of the one-shot HTTP operations: each does its whole exchange in its
// constructor and then holds the answer's header lines and body. When a stop
// flag is given, setting it ends the exchange within about a second, whatever
// the server does (CurlEasyException with CURLE_ABORTED_BY_CALLBACK), so that
// no request holds up its owner's stop.
class CurlOperationBase {
public:
  explicit CurlOperationBase(const std::string &url, const std::atomic<bool> *stop = nullptr);
  virtual ~CurlOperationBase();
  CurlOperationBase(const CurlOperationBase &) = delete;
  CurlOperationBase &operator=(const CurlOperationBase &) = delete;

  // Every header line as delivered, line end included, in arrival order.
  const std::vector<std::string> &Headers() const { return headers; }
  // The body bytes exactly as received.
  const std::string &Body() const { return body; }
  const std::string &Url() const { return url; }

protected:
  void InitCurl(bool withMulti);
  template <class T> void SetOpt(CURLoption option, T value) {
    ThrowEasy(curl_easy_setopt(easyHandle, option, value), "curl_easy_setopt");
  }
  // The request options every operation sets, in their fixed order, then the
  // stop flag's check.
  void SetCommonOptions(long timeoutSeconds, bool verbose, bool isGet);
  // CurlEasyException with CURLE_ABORTED_BY_CALLBACK once the stop flag is set.
  void ThrowIfStopped() const;
  // Connection time must be positive (ConnectionFailure otherwise).
  void CheckConnected();
  // At least one header line must have arrived (ServerDidNotRespond otherwise).
  void CheckAnswered() const;
  // Writes the header lines and the body at LT_DEBUG when that level is enabled.
  void LogAnswer(TarvoFramework::Logger &logger) const;
  void cleanup();

  static int StopCheck(void *stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static std::size_t WriteDataFunc(char *data, std::size_t size, std::size_t count, void *user);
  static std::size_t WriteHeaderFunc(char *data, std::size_t size, std::size_t count, void *user);
  std::size_t WriteData(const char *data, std::size_t size, std::size_t count);
  std::size_t WriteHeader(const char *data, std::size_t size, std::size_t count);

  std::vector<std::string> headers;
  std::string body;
  CURL *easyHandle = nullptr;
  CURLM *multiHandle = nullptr;
  std::string url;
  CurlOperationBase *callbackTarget;
  const std::atomic<bool> *const stop;
};

// A GET, performed by the constructor.
class HttpGet : public CurlOperationBase {
public:
  HttpGet(const std::string &url, TarvoFramework::Logger &logger, bool verbose, long timeoutSeconds,
          const std::atomic<bool> *stop = nullptr);

  void DebugOut(std::ostream &stream) const;
  // Releases the easy handle early.
  void Close();

private:
  [[maybe_unused]] const bool verbose;
  [[maybe_unused]] const long timeoutSeconds;
};

// The three parts of the upload form ("file", "filename", "submit"), with
// the temporary file that holds a content upload until the object goes away.
class FormAddFileCopyFromString : public TarvoFramework::TempFile {
public:
  FormAddFileCopyFromString(curl_httppost *&formFirst, curl_httppost *&formLast,
                            const std::string &formLabel, const std::string &data,
                            bool dataIsFileName);
};

// The multipart form and the extra request header lines of an upload. The
// posts derive from it before CurlOperationBase, so the form and the list
// outlive the easy handle that points at them.
class FormPostState {
protected:
  FormPostState() = default;
  ~FormPostState();
  FormPostState(const FormPostState &) = delete;
  FormPostState &operator=(const FormPostState &) = delete;

  // Adds the empty "Expect:" line, so that libcurl sends the form at once
  // instead of waiting for a 100 (Continue) answer.
  void AppendExpectHeader();

  curl_httppost *formFirst = nullptr;
  curl_httppost *formLast = nullptr;
  curl_slist *headerList = nullptr;
};

// A multipart form POST of one file (content, or the named file) over the easy interface.
class PostFile2 : protected FormPostState, public CurlOperationBase {
public:
  PostFile2(const std::string &url, const std::string &formLabel, const std::string &data,
            TarvoFramework::Logger &logger, bool dataIsFileName, bool verbose, long timeoutSeconds,
            const std::atomic<bool> *stop = nullptr);
};

// The same POST driven through the multi interface and select(), without logging.
class PostFile : protected FormPostState, public CurlOperationBase {
public:
  PostFile(const std::string &url, const std::string &formLabel, const std::string &data,
           bool dataIsFileName, bool verbose, long timeoutSeconds,
           const std::atomic<bool> *stop = nullptr);

  // 1024 descriptor bits laid out as fd_set, all cleared at construction.
  struct MyFdSet {
    MyFdSet() { FD_ZERO(&set); }
    bool HasBits() const;
    fd_set set;
  };

  // The select() wait; 1 microsecond until Reset with a non-negative time.
  struct MyTimeval {
    MyTimeval() { Reset(-1); }
    void Reset(long milliseconds);
    timeval value;
  };
};

} // namespace CurlUtils
} // namespace Vx9RemotingLib
} // namespace Brinewright
