#include "Vx9RemotingLib/CurlUtils.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <cerrno>
#include <mutex>
#include <new>
#include <ostream>
#include <sys/select.h>

namespace Brinewright::Vx9RemotingLib::CurlUtils {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

static_assert(sizeof(fd_set) * 8 == 1024, "MyFdSet expects an fd_set of 1024 bits");

namespace {

// libcurl's global set-up is not thread-safe: run it exactly once, before
// any other libcurl call of the process, instead of leaving it to whichever
// curl_easy_init happens to come first.
void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { ThrowEasy(curl_global_init(CURL_GLOBAL_ALL), "curl_global_init"); });
}

// The split-view dump of an upload: whole up to 4096 bytes, else the first
// 2048 bytes, "..." and the tail.
void DumpUpload(std::ostream &out, const std::string &bytes) {
  const std::size_t n = bytes.size();
  if (n <= 4096) {
    out << ByteArray(bytes.data(), n).ToStringSplitView() << std::endl;
    return;
  }
  const std::size_t tail = 15 * ((n - 2048) / 15);
  out << ByteArray(bytes.data(), 2048).ToStringSplitView() << std::endl;
  out << "..." << std::endl;
  out << ByteArray(bytes.data() + tail, n - tail).ToStringSplitView() << std::endl;
}

} // namespace

void ThrowEasy(CURLcode code, const std::string &name) {
  if (code == CURLE_OK)
    return;
  throw CurlEasyException(code, name + " returned " + std::to_string(static_cast<int>(code)) +
                                    " (" + curl_easy_strerror(code) + ")");
}

void ThrowMulti(CURLMcode code, const std::string &name) {
  if (code == CURLM_OK)
    return;
  throw CurlMultiException(code, name + " returned " + std::to_string(static_cast<int>(code)) +
                                     " (" + curl_multi_strerror(code) + ")");
}

void ThrowFormAddError(CURLFORMcode code) {
  if (code == CURL_FORMADD_OK)
    return;
  throw CurlFormException(code,
                          "curl_formadd() returned " + std::to_string(static_cast<int>(code)));
}

CurlOperationBase::CurlOperationBase(const std::string &url, const std::atomic<bool> *stop)
    : url(url), callbackTarget(this), stop(stop) {
  EnsureCurlGlobalInit();
}

CurlOperationBase::~CurlOperationBase() {
  cleanup();
}

void CurlOperationBase::InitCurl(bool withMulti) {
  easyHandle = curl_easy_init();
  if (!easyHandle)
    throw std::runtime_error("curl_easy_init() failed");
  if (withMulti) {
    multiHandle = curl_multi_init();
    if (!multiHandle)
      throw std::runtime_error("curl_multi_init() failed");
  }
  SetOpt(CURLOPT_WRITEFUNCTION, &CurlOperationBase::WriteDataFunc);
  SetOpt(CURLOPT_HEADERFUNCTION, &CurlOperationBase::WriteHeaderFunc);
  SetOpt(CURLOPT_HEADERDATA, &callbackTarget);
  SetOpt(CURLOPT_WRITEDATA, &callbackTarget);
}

void CurlOperationBase::SetCommonOptions(long timeoutSeconds, bool verbose, bool isGet) {
  SetOpt(CURLOPT_URL, url.c_str());
  if (isGet)
    SetOpt(CURLOPT_NOPROGRESS, 1L);
  SetOpt(CURLOPT_NOSIGNAL, 1L);
  SetOpt(CURLOPT_CONNECTTIMEOUT, 10L);
  SetOpt(CURLOPT_TIMEOUT, timeoutSeconds + 1);
  SetOpt(CURLOPT_SERVER_RESPONSE_TIMEOUT, timeoutSeconds);
  if (isGet)
    SetOpt(CURLOPT_VERBOSE, verbose ? 1L : 0L);
  else if (verbose)
    SetOpt(CURLOPT_VERBOSE, 1L);
  if (stop) {
    // libcurl calls the progress function at least about once a second, also while the
    // server is silent.
    SetOpt(CURLOPT_XFERINFOFUNCTION, &CurlOperationBase::StopCheck);
    SetOpt(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(stop));
    SetOpt(CURLOPT_NOPROGRESS, 0L);
  }
  // Once stopped, nothing more is sent.
  ThrowIfStopped();
}

void CurlOperationBase::ThrowIfStopped() const {
  if (stop && stop->load())
    throw CurlEasyException(CURLE_ABORTED_BY_CALLBACK,
                            "The HTTP request to " + url + " was cut short by the stop");
}

int CurlOperationBase::StopCheck(void *stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool> *>(stop)->load() ? 1 : 0;
}

void CurlOperationBase::CheckConnected() {
  double connectTime = -1.0;
  ThrowEasy(curl_easy_getinfo(easyHandle, CURLINFO_CONNECT_TIME, &connectTime),
            "curl_easy_getinfo()");
  if (connectTime <= 0.0)
    throw ConnectionFailure("Failed to connect to " + url);
}

void CurlOperationBase::CheckAnswered() const {
  if (headers.empty())
    throw ServerDidNotRespond("No response from " + url);
}

void CurlOperationBase::LogAnswer(Logger &logger) const {
  if (!logger.LogEnabled(Logger::LT_DEBUG))
    return;
  Logger::Locked locked(logger);
  std::ostream &out = locked->debugStream;
  out << std::endl << "Returned headers:" << std::endl << std::endl;
  for (const auto &line : headers)
    out << "\n" << line;
  if (!headers.empty())
    out << std::endl;
  out << std::endl << "Returned data (" << body.size() << "):" << std::endl << std::endl;
  out << body << std::endl;
  if (!body.empty())
    out << std::endl;
}

void CurlOperationBase::cleanup() {
  if (multiHandle) {
    if (easyHandle)
      curl_multi_remove_handle(multiHandle, easyHandle);
    curl_multi_cleanup(multiHandle);
    multiHandle = nullptr;
  }
  if (easyHandle) {
    curl_easy_cleanup(easyHandle);
    easyHandle = nullptr;
  }
}

std::size_t CurlOperationBase::WriteDataFunc(char *data, std::size_t size, std::size_t count,
                                             void *user) {
  return (*static_cast<CurlOperationBase **>(user))->WriteData(data, size, count);
}

std::size_t CurlOperationBase::WriteHeaderFunc(char *data, std::size_t size, std::size_t count,
                                               void *user) {
  return (*static_cast<CurlOperationBase **>(user))->WriteHeader(data, size, count);
}

// Returning 0 on exhausted memory makes libcurl end the transfer with a write error.
std::size_t CurlOperationBase::WriteData(const char *data, std::size_t size, std::size_t count) {
  try {
    body.append(data, size * count);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return size * count;
}

std::size_t CurlOperationBase::WriteHeader(const char *data, std::size_t size, std::size_t count) {
  try {
    headers.emplace_back(data, size * count);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return size * count;
}

HttpGet::HttpGet(const std::string &url, Logger &logger, bool verbose, long timeoutSeconds,
                 const std::atomic<bool> *stop)
    : CurlOperationBase(url, stop), verbose(verbose), timeoutSeconds(timeoutSeconds) {
  {
    Logger::Locked locked(logger);
    locked->debugStream << "HTTP GET " << url << std::endl;
  }
  InitCurl(false);
  SetCommonOptions(timeoutSeconds, verbose, true);
  ThrowEasy(curl_easy_perform(easyHandle), "curl_easy_perform");
  CheckConnected();
  CheckAnswered();
  LogAnswer(logger);
}

void HttpGet::DebugOut(std::ostream &stream) const {
  stream << headers.size() << " Headers:" << std::endl;
  if (!headers.empty())
    stream << std::endl;
  for (std::size_t i = 0; i < headers.size(); ++i)
    stream << i + 1 << ") " << headers[i] << "\n";
  stream << std::endl;
  stream << body.size() << " Body:" << std::endl;
  if (!body.empty())
    stream << std::endl << body << std::endl;
}

void HttpGet::Close() {
  if (easyHandle) {
    curl_easy_cleanup(easyHandle);
    easyHandle = nullptr;
  }
}

FormAddFileCopyFromString::FormAddFileCopyFromString(curl_httppost *&formFirst,
                                                     curl_httppost *&formLast,
                                                     const std::string & /*formLabel*/,
                                                     const std::string &data, bool dataIsFileName)
    : TempFile(10) {
  std::string uploadPath;
  if (dataIsFileName) {
    uploadPath = data.c_str(); // the name ends at its first zero byte
  } else {
    if (!IsOpen())
      throw std::runtime_error("FormAddFileCopyFromString could not create a temporary file");
    Write(ByteArray(data.data(), data.size()));
    Close();
    uploadPath = GetName();
  }
  ThrowFormAddError(curl_formadd(&formFirst, &formLast, CURLFORM_COPYNAME, "file", CURLFORM_FILE,
                                 uploadPath.c_str(), CURLFORM_END));
  ThrowFormAddError(curl_formadd(&formFirst, &formLast, CURLFORM_COPYNAME, "filename",
                                 CURLFORM_COPYCONTENTS, uploadPath.c_str(), CURLFORM_END));
  ThrowFormAddError(curl_formadd(&formFirst, &formLast, CURLFORM_COPYNAME, "submit",
                                 CURLFORM_COPYCONTENTS, "send", CURLFORM_END));
}

FormPostState::~FormPostState() {
  if (formFirst)
    curl_formfree(formFirst);
  if (headerList)
    curl_slist_free_all(headerList);
}

void FormPostState::AppendExpectHeader() {
  curl_slist *list = curl_slist_append(headerList, "Expect:");
  if (!list)
    throw std::runtime_error("curl_slist_append() failed");
  headerList = list;
}

PostFile2::PostFile2(const std::string &url, const std::string &formLabel, const std::string &data,
                     Logger &logger, bool dataIsFileName, bool verbose, long timeoutSeconds,
                     const std::atomic<bool> *stop)
    : CurlOperationBase(url, stop) {
  if (logger.LogEnabled(Logger::LT_INFO)) {
    Logger::Locked locked(logger);
    locked->debugStream << "HTTP POST " << url << std::endl;
    DumpUpload(locked->debugStream, dataIsFileName ? formLabel : data);
  }
  // The zero byte after a content upload is part of what the service receives.
  const FormAddFileCopyFromString form(formFirst, formLast, formLabel, data + '\0', dataIsFileName);
  InitCurl(false);
  AppendExpectHeader();
  SetCommonOptions(timeoutSeconds, verbose, false);
  SetOpt(CURLOPT_HTTPHEADER, headerList);
  SetOpt(CURLOPT_HTTPPOST, formFirst);
  ThrowEasy(curl_easy_perform(easyHandle), "curl_easy_perform");
  CheckConnected();
  CheckAnswered();
  LogAnswer(logger);
}

PostFile::PostFile(const std::string &url, const std::string &formLabel, const std::string &data,
                   bool dataIsFileName, bool verbose, long timeoutSeconds,
                   const std::atomic<bool> *stop)
    : CurlOperationBase(url, stop) {
  const FormAddFileCopyFromString form(formFirst, formLast, formLabel, data + '\0', dataIsFileName);
  InitCurl(true);
  AppendExpectHeader();
  SetCommonOptions(timeoutSeconds, verbose, false);
  SetOpt(CURLOPT_HTTPHEADER, headerList);
  SetOpt(CURLOPT_HTTPPOST, formFirst);
  ThrowMulti(curl_multi_add_handle(multiHandle, easyHandle), "curl_multi_add_handle()");
  int running = 0;
  ThrowMulti(curl_multi_perform(multiHandle, &running), "curl_multi_perform()");
  do {
    MyTimeval wait;
    MyFdSet readSet, writeSet, errorSet;
    int highest = -1;
    long curlTimeout = -1;
    ThrowMulti(curl_multi_timeout(multiHandle, &curlTimeout), "curl_multi_timoeut");
    wait.Reset(curlTimeout);
    ThrowMulti(curl_multi_fdset(multiHandle, &readSet.set, &writeSet.set, &errorSet.set, &highest),
               "curl_multi_fdset()");
    // A signal that interrupts the wait is no transfer failure: just look again.
    if (::select(highest + 1, &readSet.set, &writeSet.set, &errorSet.set, &wait.value) == -1 &&
        errno != EINTR)
      throw std::runtime_error("select() failed while performing file transfer");
    ThrowMulti(curl_multi_perform(multiHandle, &running), "curl_multi_perform()");
    // A transfer that the stop cut short ends with nothing answered.
    if (running > 0 || headers.empty())
      ThrowIfStopped();
  } while (running > 0);
  CheckConnected();
  CheckAnswered();
}

bool PostFile::MyFdSet::HasBits() const {
  for (int fd = 0; fd < 1024; ++fd)
    if (FD_ISSET(fd, &set))
      return true;
  return false;
}

void PostFile::MyTimeval::Reset(long milliseconds) {
  value.tv_sec = 0;
  value.tv_usec = 1;
  if (milliseconds >= 0) {
    value.tv_sec = milliseconds / 1000;
    value.tv_usec = (milliseconds % 1000) * 1000;
  }
}

} // namespace Brinewright::Vx9RemotingLib::CurlUtils
