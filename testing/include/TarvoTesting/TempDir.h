#pragma once

#include <string>

namespace Brinewright::Testing {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &Path() const { return path_; }
  // Path of a file or directory inside this one.
  std::string File(const std::string &name) const { return path_ + "/" + name; }

  // Writes text to a file inside the directory and returns its path.
  std::string Write(const std::string &name, const std::string &content,
                    unsigned mode = 0644) const;

private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
// Writes the file (and the directories above it) with that mode; std::runtime_error when
// it cannot.
void WriteFile(const std::string &path, const std::string &content, unsigned mode = 0644);

} // namespace Brinewright::Testing
