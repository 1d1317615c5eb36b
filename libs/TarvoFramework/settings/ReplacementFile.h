#pragma once

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A new content for a file, written beside it and renamed over it only when complete and on
// disk. The vehicle's power is cut by command, so a settings file must be either the old or
// the new one, never a torn mix. A file that is not committed is removed by the destructor.
class ReplacementFile {
public:
  // No mode of its own: a new file as an ordinary one (0666 less the umask), an existing
  // file keeps its permissions.
  static constexpr int keepMode = -1;

  // Creates a temporary file in the target's directory (the directory of the file a symbolic
  // link points to, so that the link stays). With a mode, the new content gets exactly that
  // mode (0600 for a file that may hold what only its owner may read). Check IsOpen.
  explicit ReplacementFile(const std::string &target, int mode = keepMode);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile &) = delete;
  ReplacementFile &operator=(const ReplacementFile &) = delete;

  bool IsOpen() const { return fd != -1; }
  // errno of a failed open.
  int OpenError() const { return openError; }

  // Appends text; std::runtime_error on a failed write.
  void Write(const std::string &text);
  // Flushes the text to disk and renames the file over the target; std::runtime_error when
  // a step fails (the target then keeps its old content).
  void Commit();

  // The whole sequence for one text: std::runtime_error when any step fails.
  static void Replace(const std::string &target, const std::string &text);

private:
  std::string target;
  std::string temporary;
  int fd = -1;
  int openError = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
