#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright::Testing {

// A tmpfs of a few kilobytes mounted on a directory of the test's own, so that a test can fill
// the disk under a writer and free it again; unmounted with the object. Tests run as root;
// where mounting is refused, Mounted() is false and Why() says why, for a GTEST_SKIP.
class SmallFileSystem {
public:
  // Mounts a tmpfs of sizeBytes on directory, which is made when missing.
  SmallFileSystem(const std::string &directory, std::size_t sizeBytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem &) = delete;
  SmallFileSystem &operator=(const SmallFileSystem &) = delete;

  bool Mounted() const { return mounted_; }
  const std::string &Why() const { return why_; }
  const std::string &Path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

  // Fills the file system with a file of that name until it takes no byte more.
  void Fill(const std::string &name = "filler") const;
  // Removes the filler again, so that writes succeed.
  void Free(const std::string &name = "filler") const;

private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

// The lines of text (each with its line end) that are not one of the records, each record
// taken once: a torn record, two glued together, a record written twice; a tail without its
// line end counts as a line. Each record is one line ending in "\n".
std::vector<std::string> LinesNotRecords(const std::string &text,
                                         const std::vector<std::string> &records);

} // namespace Brinewright::Testing
