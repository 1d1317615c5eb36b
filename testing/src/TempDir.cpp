/*
 * Makes a uniquely named directory for a test and removes it with its contents at the end, with
 * helpers that write and read whole files. Failing to make the directory or to open a file throws,
 * while a failed removal is passed over.
 */
#include "TarvoTesting/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace Brinewright::Testing {

TempDir::TempDir() {
  // An empty TMPDIR counts as unset.
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarvo-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    throw std::runtime_error("TempDir: mkdtemp failed for " + pattern);
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string &name, const std::string &content,
                           unsigned mode) const {
  const std::string path = File(name);
  WriteFile(path, content, mode);
  return path;
}

void WriteFile(const std::string &path, const std::string &content, unsigned mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closed before the check, so that an error in flushing the last bytes is noticed too.
  out.close();
  if (!out)
    throw std::runtime_error("TempDir: cannot write " + path);
  ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("ReadFile: cannot open " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace Brinewright::Testing
