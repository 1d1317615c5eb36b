#pragma once

#include "TarvoFramework/files/TempFile.h"

#include <fstream>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// File helpers for reading data files that may still change: shell-safe names, commands
// with their status or output, copies, and plain copies of bzip2 or gzip files. Commands
// run through the POSIX shell; every file name in them is one single-quoted word.
//
// The throw flag chooses how a failure shows: false gives false (or empty text), true
// throws std::runtime_error naming the command or file.
class CommonFileUtilities {
public:
  // The name as one POSIX shell word in single quotes (a single quote of the name is
  // written as "'" outside them); the empty name is the empty word ''.
  static std::string QuotedFileName(const std::string &name);
  // True when the shell ran the command and it exited with status 0.
  static bool RunCommand(const std::string &command, bool throwOnError);
  static bool MakeFileCopy(const std::string &source, const std::string &destination,
                           bool throwOnError);
  // Everything the command writes to its standard output; its exit status is not used.
  static std::string GetCmdOutput(const std::string &command, bool throwOnError);
  // The name of a file holding the plain content of source: destination after a bzip2 or
  // gzip source was decompressed into it, source itself when it is not compressed, empty
  // text when a name is empty or the decompression failed.
  static std::string DecompressFile(const std::string &source, const std::string &destination,
                                    bool throwOnError);
};

// A private copy of a file in a temporary file, removed with the object.
class TempCopiedFile {
public:
  explicit TempCopiedFile(const std::string &sourceName);
  bool Initialize(bool throwOnError);

  std::string sourceName;
  TempFile tempFile;
  std::string tempName; // empty when no temporary file could be created
};

// The plain content of a file: a decompressed temporary copy for a bzip2 or gzip file, the
// file itself otherwise.
class DecompressedFile {
public:
  explicit DecompressedFile(const std::string &sourceName);
  bool Initialize(bool throwOnError);

  std::string sourceName;
  TempFile tempFile;
  std::string tempName;
  std::string plainName; // after Initialize: tempName or sourceName
};

// A stream over the plain content of a private copy of a file, so that neither a writer of
// the file nor its compression can change what is read.
class PlainTextFile {
public:
  explicit PlainTextFile(const std::string &sourceName);
  bool Initialize(bool throwOnError);

  // In this order, so that the stream is closed before the files it reads are removed.
  TempCopiedFile copy;
  DecompressedFile decompressed;
  std::ifstream stream;
};

// The UTC time of the 14 characters YYYYMMDDHHMMSS at position in text, as seconds since
// 1970-01-01 00:00:00; -1 for a text too short, not a valid date and time, or outside
// 1970-01-01 00:00:00 .. 2038-01-01 00:00:00. Never throws.
long DecodeTimestamp(const std::string &text, std::string::size_type position);

} // namespace TarvoFramework
} // namespace Brinewright
