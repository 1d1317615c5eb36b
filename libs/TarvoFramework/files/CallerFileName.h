#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// File names that reach a program from its callers (command verbs, run files). Anyone who
// reaches a command can name a file, so a caller names a plain file inside the directory the
// program's settings give for that kind of file (a data file a peer reads back may be a
// path of the peer's), and never one of the program's own settings or state files.

// Why the name is not a plain file name (no "/", not "." or "..", not empty, not starting
// with "-" so that no program reads it as an option); empty when it is one.
std::string PlainFileNameFault(const std::string &name);

// The directory a configured file name lies in: its directory part, or "" (the working
// directory) for a bare name. Callers' files of that kind go beside it.
std::string DirectoryOf(const std::string &configuredFileName);

// The path of the caller's name inside directory ("" is the working directory).
// std::invalid_argument naming the fault when the name is not plain or when it names one of
// the protected files or a side file of one, its name followed by "." or "~" (the checksum,
// the upgraded rendering, a temporary or backup copy), compared as resolved paths, so no
// other spelling reaches them.
std::string CallerFilePath(const std::string &directory, const std::string &name,
                           const std::vector<std::string> &protectedFiles = {});

// As CallerFilePath, but a name with a directory part is the path it gives: for the data
// files a peer names because it reads them back from a directory of its own. The program's
// own files stay out of reach.
std::string CallerDataPath(const std::string &directory, const std::string &name,
                           const std::vector<std::string> &protectedFiles = {});

// The first of stem, "stem-1", "stem-2", ... that taken refuses: the name of a roll or an
// archive whose files (it may make several from one name) must not replace existing ones.
std::string FirstFreeName(const std::string &stem,
                          const std::function<bool(const std::string &)> &taken);

// True when anything, even a dangling link, is at path.
bool PathTaken(const std::string &path);

// A name for a new file that no existing file has: path itself when nothing is there, else
// path with "-1", "-2", ... before its first extension ("a.tar.bz2" -> "a-1.tar.bz2"), so
// that one archive never replaces another made in the same second.
std::string UnusedFileName(const std::string &path);

} // namespace TarvoFramework
} // namespace Brinewright
