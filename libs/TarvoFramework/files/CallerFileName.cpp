/*
 * Turns file names given by callers into paths and finds unused names for new files. A name is
 * first checked for its form, then joined to its directory, and the result is compared in resolved
 * form with the protected files; a refusal is thrown as std::invalid_argument. The search for a
 * free name is separate and tries numbered candidates against a predicate. The file system is only
 * looked at here, and nothing is created.
 */
#include "TarvoFramework/files/CallerFileName.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Brinewright {
namespace TarvoFramework {

namespace fs = std::filesystem;

namespace {

// Resolves links in the part of the path that exists and tidies the rest as text, so a file that
// does not exist yet can be compared too. In /srv, without links, "a/../b" becomes "/srv/b".
std::string Resolved(const std::string &path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  return resolved.lexically_normal().string();
}

} // namespace

std::string PlainFileNameFault(const std::string &name) {
  if (name.empty())
    return "no file name given";
  if (name.find('/') != std::string::npos || name == "." || name == "..")
    return "file name must be a plain name, without a directory: " + name;
  // front() needs a non-empty name, which the first check ensures.
  if (name.front() == '-')
    return "file name must not start with \"-\": " + name;
  return {};
}

std::string DirectoryOf(const std::string &configuredFileName) {
  const std::string::size_type slash = configuredFileName.rfind('/');
  if (slash == std::string::npos)
    return {};
  // Keeps the slash, so "/x.conf" gives "/" and not "", which would mean the working directory.
  return configuredFileName.substr(0, slash + 1);
}

namespace {

// The path, unless it is one of the protected files or a side file of one.
std::string Unprotected(const std::string &path, const std::string &name,
                        const std::vector<std::string> &protectedFiles) {
  const std::string resolved = Resolved(path);
  for (const std::string &own : protectedFiles) {
    if (own.empty())
      continue;
    const std::string ownPath = Resolved(own);
    // Its side files too: the checksum, the upgraded rendering, the temporary file of a
    // replacement, a backup ("<file>.md5", "<file>.upgraded", "<file>.tmp...", "<file>~").
    const bool side = resolved.size() > ownPath.size() &&
                      resolved.compare(0, ownPath.size(), ownPath) == 0 &&
                      (resolved[ownPath.size()] == '.' || resolved[ownPath.size()] == '~');
    // With "/srv/state" protected, "/srv/state.md5" and "/srv/state~" are refused, while
    // "/srv/state2" passes.
    if (resolved == ownPath || side)
      throw std::invalid_argument("file name names one of the program's own files: " + name);
  }
  // Returns the path as it was built; the resolved form serves only for the comparison.
  return path;
}

} // namespace

std::string CallerFilePath(const std::string &directory, const std::string &name,
                           const std::vector<std::string> &protectedFiles) {
  const std::string fault = PlainFileNameFault(name);
  if (!fault.empty())
    throw std::invalid_argument(fault);
  // Joining with "/" would drop the directory if the name were absolute, so the check for a plain
  // name has to come first.
  return Unprotected(directory.empty() ? name : (fs::path(directory) / name).string(), name,
                     protectedFiles);
}

std::string CallerDataPath(const std::string &directory, const std::string &name,
                           const std::vector<std::string> &protectedFiles) {
  // An empty name takes this way out too, so back() and front() below have a character to read.
  if (name.find('/') == std::string::npos)
    return CallerFilePath(directory, name, protectedFiles);
  if (name.back() == '/')
    throw std::invalid_argument("file name names a directory: " + name);
  if (name.front() == '-')
    throw std::invalid_argument("file name must not start with \"-\": " + name);
  // The directory argument plays no part here: a relative path starts from the working directory.
  return Unprotected(name, name, protectedFiles);
}

bool PathTaken(const std::string &path) {
  std::error_code error;
  // symlink_status does not follow a link, so a dangling one counts as present. A lookup that
  // fails for another reason reads as not taken, which also lets a search over candidates end.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::string FirstFreeName(const std::string &stem,
                          const std::function<bool(const std::string &)> &taken) {
  if (!taken(stem))
    return stem;
  // Runs until a candidate is free, so taken must refuse one at some point. With "a" and "a-1"
  // taken the result is "a-2".
  for (unsigned suffix = 1;; ++suffix) {
    const std::string candidate = stem + "-" + std::to_string(suffix);
    if (!taken(candidate))
      return candidate;
  }
}

std::string UnusedFileName(const std::string &path) {
  const fs::path whole(path);
  const std::string file = whole.filename().string();
  // The first dot after the first character, so "a.tar.bz2" keeps ".tar.bz2" whole.
  const std::string::size_type dot = file.find('.', 1);
  // Without a dot the extension is empty and the stem below is the whole name, so ".profile" leads
  // to ".profile-1".
  const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
  // Only the file name is split, so a dot in a directory does no harm: "/v1.2/a.tar.bz2" has the
  // stem "/v1.2/a".
  const std::string stem = (whole.parent_path() / file.substr(0, dot)).string();
  return FirstFreeName(
             stem, [&](const std::string &candidate) { return PathTaken(candidate + extension); }) +
         extension;
}

} // namespace TarvoFramework
} // namespace Brinewright
