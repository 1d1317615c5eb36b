#include "Vx9RemotingLib/CurlUtils.h"

#include "CaptureLogger.h"
#include "RefusingPort.h"

#include "TarvoFramework/values/ByteArray.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/HttpPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

namespace Brinewright::Vx9RemotingLib::CurlUtils {
namespace {

using Brinewright::Testing::HttpPeer;
using Brinewright::Testing::HttpReply;
using Brinewright::Testing::TempDirTest;
using Testing::CaptureLogger;
using Testing::RefusingPort;

std::string UrlOf(const HttpPeer &peer, const std::string &path = "/xp?op=test") {
  return "http://" + peer.HostAddress() + path;
}

TEST(HttpGetTest, RecordsEveryHeaderLineAndTheBody) {
  HttpPeer peer;
  HttpReply reply = HttpReply::Ok("OK");
  reply.headers = {"X-One: 1", "X-Two: 2"};
  peer.Script(reply);
  CaptureLogger logger;

  const HttpGet get(UrlOf(peer, "/xp?op=off&id=0A01"), logger, false, 5);

  EXPECT_EQ(get.Headers(), (std::vector<std::string>{"HTTP/1.1 200 OK\r\n", "X-One: 1\r\n",
                                                     "X-Two: 2\r\n", "\r\n"}));
  EXPECT_EQ(get.Body(), "OK");
  const auto request = peer.LastRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/xp?op=off&id=0A01");
  const std::string log = logger.Text();
  EXPECT_NE(log.find("HTTP GET " + UrlOf(peer, "/xp?op=off&id=0A01") + "\n"), std::string::npos);
  EXPECT_NE(log.find("Returned headers:\nHTTP/1.1 200 OK"), std::string::npos) << log;
  EXPECT_NE(log.find("Returned data (2):\nOK\n"), std::string::npos) << log;
}

TEST(HttpGetTest, BodyKeepsEveryByte) {
  HttpPeer peer;
  const std::string bytes("a\0b\xff\r\n", 6);
  peer.Script(HttpReply::Ok(bytes));
  CaptureLogger logger;
  EXPECT_EQ(HttpGet(UrlOf(peer), logger, false, 5).Body(), bytes);
}

TEST(HttpGetTest, DebugOutNumbersTheHeaderLines) {
  HttpPeer peer;
  CaptureLogger logger;
  const HttpGet empty(UrlOf(peer), logger, false, 5);
  std::ostringstream out;
  empty.DebugOut(out);
  EXPECT_EQ(out.str(), "2 Headers:\n\n1) HTTP/1.1 200 OK\r\n\n2) \r\n\n\n0 Body:\n");

  peer.Script(HttpReply::Ok("xy"));
  const HttpGet withBody(UrlOf(peer), logger, false, 5);
  out.str("");
  withBody.DebugOut(out);
  EXPECT_EQ(out.str(), "2 Headers:\n\n1) HTTP/1.1 200 OK\r\n\n2) \r\n\n\n2 Body:\n\nxy\n");
}

TEST(HttpGetTest, RefusedConnectionIsAnEasyError) {
  RefusingPort port;
  CaptureLogger logger;
  try {
    HttpGet("http://" + port.HostAddress() + "/xp?op=off", logger, false, 5);
    FAIL() << "no exception";
  } catch (const CurlEasyException &e) {
    EXPECT_EQ(e.GetCode(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(std::string(e.what()).rfind("curl_easy_perform returned 7 (", 0), 0u) << e.what();
  }
}

TEST(HttpGetTest, PeerThatHangsUpSilentlyIsAnEasyError) {
  HttpPeer peer;
  peer.Script(HttpReply::Silent());
  CaptureLogger logger;
  try {
    HttpGet(UrlOf(peer), logger, false, 5);
    FAIL() << "no exception";
  } catch (const CurlEasyException &e) {
    EXPECT_EQ(e.GetCode(), CURLE_GOT_NOTHING);
    EXPECT_EQ(std::string(e.what()).rfind("curl_easy_perform returned 52 (", 0), 0u) << e.what();
  }
}

TEST(HttpGetTest, SlowPeerIsCutOffAtTheTimeOutPlusOneSecond) {
  HttpPeer peer;
  HttpReply slow = HttpReply::Ok("late");
  slow.delay = std::chrono::seconds(30);
  peer.Script(slow);
  CaptureLogger logger;
  const auto start = std::chrono::steady_clock::now();
  try {
    HttpGet(UrlOf(peer), logger, false, 1);
    FAIL() << "no exception";
  } catch (const CurlEasyException &e) {
    EXPECT_EQ(e.GetCode(), CURLE_OPERATION_TIMEDOUT) << e.what();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

class PostFile2Test : public TempDirTest {
protected:
  HttpPeer peer;
  CaptureLogger logger;
};

TEST_F(PostFile2Test, ContentUploadSendsTheBytesAndAZeroAndRemovesItsFile) {
  const PostFile2 post(UrlOf(peer, "/xp?op=rawpacket&id=0A01"), "content", "abc", logger, false,
                       false, 5);

  EXPECT_EQ(post.Headers().front(), "HTTP/1.1 200 OK\r\n");
  const auto request = peer.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/xp?op=rawpacket&id=0A01");
  EXPECT_FALSE(request.HasHeader("Expect"));
  ASSERT_EQ(request.parts.size(), 3u);
  EXPECT_EQ(request.parts[0].name, "file");
  EXPECT_EQ(request.parts[0].data, std::string("abc\0", 4));
  EXPECT_EQ(request.parts[1].name, "filename");
  EXPECT_EQ(request.parts[2].name, "submit");
  EXPECT_EQ(request.parts[2].data, "send");
  const std::string tempPath = request.Part("filename").data;
  EXPECT_FALSE(tempPath.empty());
  EXPECT_EQ(request.Part("file").fileName, std::filesystem::path(tempPath).filename().string());
  EXPECT_FALSE(std::filesystem::exists(tempPath));
}

TEST_F(PostFile2Test, FileUploadSendsTheFileUnchanged) {
  const std::string content("bin\0\xff\n", 6);
  const std::string path = tmp.Write("upload.bin", content);

  PostFile2(UrlOf(peer), "content", path, logger, true, false, 5);

  const auto request = peer.LastRequest();
  EXPECT_EQ(request.Part("file").data, content);
  EXPECT_EQ(request.Part("file").fileName, "upload.bin");
  EXPECT_EQ(request.Part("filename").data, path);
  EXPECT_EQ(request.Part("submit").data, "send");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(PostFile2Test, UnreadableFileFailsTheUpload) {
  // Whichever libcurl call notices it reports it.
  try {
    PostFile2(UrlOf(peer), "content", tmp.File("missing"), logger, true, false, 5);
    FAIL() << "no exception";
  } catch (const CurlEasyException &) {
  } catch (const CurlFormException &) {
  }
}

TEST_F(PostFile2Test, EmptyContentUploadsOneZeroByteWithTheDumpOn) {
  CaptureLogger infoLogger(TarvoFramework::Logger::LT_INFO);
  EXPECT_NO_THROW(PostFile2(UrlOf(peer), "content", "", infoLogger, false, false, 5));
  EXPECT_EQ(peer.LastRequest().Part("file").data, std::string(1, '\0'));
}

// The dump of a large upload: the first 2048 bytes, "..." and the tail from a
// multiple of 15 bytes.
TEST_F(PostFile2Test, LargeUploadDumpShowsTheHeadAndTheTail) {
  std::string data(5000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 % 251);

  PostFile2(UrlOf(peer), "content", data, logger, false, false, 5);

  const auto linesOf = [](const std::string &text) {
    std::string lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty())
        lines += line + "\n";
    return lines;
  };
  const TarvoFramework::ByteArray head(data.data(), 2048);
  const TarvoFramework::ByteArray tail(data.data() + 2940, data.size() - 2940);
  const std::string expected = "HTTP POST " + UrlOf(peer) + "\n" +
                               linesOf(head.ToStringSplitView()) + "...\n" +
                               linesOf(tail.ToStringSplitView());
  EXPECT_NE(logger.Text().find(expected), std::string::npos);
  EXPECT_EQ(peer.LastRequest().Part("file").data, data + '\0');
}

TEST_F(PostFile2Test, RefusedConnectionIsAnEasyError) {
  RefusingPort port;
  EXPECT_THROW(
      PostFile2("http://" + port.HostAddress() + "/", "content", "x", logger, false, false, 5),
      CurlEasyException);
}

TEST(PostFileTest, MultiInterfaceUploadSendsTheSameForm) {
  HttpPeer peer;
  peer.Script(HttpReply::Ok("done"));

  const PostFile post(UrlOf(peer, "/xp?op=jar&id=0A01"), "content", "xyz", false, false, 5);

  EXPECT_EQ(post.Body(), "done");
  const auto request = peer.LastRequest();
  EXPECT_EQ(request.target, "/xp?op=jar&id=0A01");
  EXPECT_EQ(request.Part("file").data, std::string("xyz\0", 4));
  EXPECT_EQ(request.Part("submit").data, "send");
  EXPECT_FALSE(std::filesystem::exists(request.Part("filename").data));
}

TEST(PostFileTest, RefusedConnectionIsAConnectionFailure) {
  RefusingPort port;
  const std::string url = "http://" + port.HostAddress() + "/";
  try {
    PostFile(url, "content", "x", false, false, 5);
    FAIL() << "no exception";
  } catch (const ConnectionFailure &e) {
    EXPECT_EQ(std::string(e.what()), "Failed to connect to " + url);
  }
}

TEST(PostFileTest, TimevalAndFdSet) {
  struct Case {
    long milliseconds;
    long seconds;
    long microseconds;
  };
  for (const Case &c :
       {Case{1500, 1, 500000}, Case{-1, 0, 1}, Case{0, 0, 0}, Case{999, 0, 999000}}) {
    PostFile::MyTimeval wait;
    wait.Reset(c.milliseconds);
    EXPECT_EQ(wait.value.tv_sec, c.seconds) << c.milliseconds;
    EXPECT_EQ(wait.value.tv_usec, c.microseconds) << c.milliseconds;
  }
  const PostFile::MyTimeval fresh;
  EXPECT_EQ(fresh.value.tv_sec, 0);
  EXPECT_EQ(fresh.value.tv_usec, 1);

  PostFile::MyFdSet set;
  EXPECT_FALSE(set.HasBits());
  FD_SET(1023, &set.set);
  EXPECT_TRUE(set.HasBits());
}

TEST(ThrowHelpersTest, TextsNameTheCallAndTheCode) {
  EXPECT_NO_THROW(ThrowEasy(CURLE_OK, "x"));
  EXPECT_NO_THROW(ThrowMulti(CURLM_OK, "x"));
  EXPECT_NO_THROW(ThrowFormAddError(CURL_FORMADD_OK));
  try {
    ThrowEasy(CURLE_COULDNT_CONNECT, "curl_easy_perform");
    FAIL() << "no exception";
  } catch (const CurlEasyException &e) {
    EXPECT_EQ(std::string(e.what()), std::string("curl_easy_perform returned 7 (") +
                                         curl_easy_strerror(CURLE_COULDNT_CONNECT) + ")");
  }
  try {
    ThrowMulti(CURLM_BAD_HANDLE, "curl_multi_perform()");
    FAIL() << "no exception";
  } catch (const CurlMultiException &e) {
    EXPECT_EQ(e.GetCode(), CURLM_BAD_HANDLE);
    EXPECT_EQ(std::string(e.what()), std::string("curl_multi_perform() returned 1 (") +
                                         curl_multi_strerror(CURLM_BAD_HANDLE) + ")");
  }
  try {
    ThrowFormAddError(CURL_FORMADD_MEMORY);
    FAIL() << "no exception";
  } catch (const CurlFormException &e) {
    EXPECT_EQ(std::string(e.what()), "curl_formadd() returned 1");
  }
}

} // namespace
} // namespace Brinewright::Vx9RemotingLib::CurlUtils
