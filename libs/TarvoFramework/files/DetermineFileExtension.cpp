/*
 * Chooses a file-name extension from content, leaving most of the recognising to the platform's
 * tools. DetermineFileExtension runs `file` and matches the words of its answer against a fixed
 * order of types; trial LZMA decompression and a byte scan help out when that answer is not
 * enough. The ByteArray versions that need a tool go through CheckData, which writes the data to a
 * temporary file and calls the file-name version. Commands run with throwing off, so a failed one
 * shows as false or empty text.
 */
#include "TarvoFramework/files/DetermineFileExtension.h"

#include "TarvoFramework/files/CommonFileUtilities.h"
#include "TarvoFramework/files/TempFile.h"
#include "TarvoFramework/values/ShellQuote.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <exception>
#include <fstream>

namespace Brinewright {
namespace TarvoFramework {

// Constants at namespace scope are local to their source file by default; the extern declarations
// in the included header are what let other files link to these.
const std::string defaultExtension = ".BIN";
const std::string bzip2Ext = ".BZ2";
const std::string gzipExt = ".GZ";
const std::string tarExt = ".TAR";
const std::string tarBZ2Ext = ".TBZ";
const std::string tarGZExt = ".TGZ";
const std::string tarLZMAExt = ".TXZ";
const std::string lzmaExt = ".XZ";

namespace {

const unsigned tempFileAttempts = 10;

// The name as the commands get it: a relative name that starts with "-" goes in as "./-..."
// so that no command takes it for an option or for standard input.
std::string ArgumentName(const std::string &fileName) {
  return fileName.compare(0, 1, "-") == 0 ? "./" + fileName : fileName;
}

std::string Quoted(const std::string &fileName) {
  return ShellQuote(ArgumentName(fileName));
}

bool ShellSucceeds(const std::string &command) {
  return CommonFileUtilities::RunCommand(command, false);
}

// The POSIX locale's printable characters and white space, whatever the global locale.
bool IsTextByte(unsigned char c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0x09 && c <= 0x0D);
}

// Neighbouring separators give empty tokens, which match no word: "data, from" becomes "data", ""
// and "from". A line end is not a separator, so the text should be trimmed first, or a last word
// "text\n" would not match "text".
std::vector<std::string> Tokenize(const std::string &text) {
  static const std::string separators = " \t(),:[]{}";
  std::vector<std::string> tokens;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = text.find_first_of(separators, start);
    // At the last token end is npos; the count is then huge and substr stops at the end of the
    // text.
    tokens.push_back(text.substr(start, end - start));
    if (end == std::string::npos)
      return tokens;
    start = end + 1;
  }
}

// Runs check on a temporary copy of the data; false when no temporary file can be made.
template <class Check> bool CheckData(const ByteArray &data, Check check) {
  // The temporary file lives until this function returns, so check must finish its work with the
  // name before returning and not keep it.
  TempFile file(tempFileAttempts);
  if (!file.IsOpen())
    return false;
  try {
    file.Write(data);
  } catch (const std::runtime_error &) {
    // A short write leaves the file with what it got; the check then judges that.
  }
  file.Close();
  return check(file.GetName());
}

} // namespace

namespace DetermineFileExtensionDetail {

std::string RunFileCommand(const std::string &fileName, bool mimeType) {
  const std::string command =
      std::string("file -") + (mimeType ? "i" : "z") + " " + Quoted(fileName);
  std::string output = CommonFileUtilities::GetCmdOutput(command, false);
  // `file` starts with the name it was given and a colon.
  const std::string::size_type shown = ArgumentName(fileName).size() + 1;
  // The length is that of the name after the shell has removed the quotes, with any "./" added:
  // for "-x" it is 4 + 1 = 5. Output shorter than that stays as it is. The blanks after the colon
  // remain for the caller to trim.
  if (output.size() >= shown)
    output.erase(0, shown);
  return output;
}

} // namespace DetermineFileExtensionDetail

bool ScanForToken(const std::vector<std::string> &tokens, const std::string &word) {
  for (const std::string &token : tokens)
    if (boost::algorithm::iequals(token, word))
      return true;
  return false;
}

// The first match wins, so the order decides. `file -z` describes both the content and its
// compression, so "tar" is tried with each compression before the compressions alone: "POSIX tar
// archive (gzip compressed data)" gives ".TGZ", not ".GZ". Compressions also come before "text",
// so a compressed text file keeps its compressed extension.
std::string DetermineFileExtensionFromFileCommandResult(const std::string &description) {
  const std::vector<std::string> tokens = Tokenize(description);
  auto has = [&tokens](const char *word) { return ScanForToken(tokens, word); };
  // Newer `file` versions describe xz streams as "XZ"; they get the same names as LZMA.
  const bool lzma = has("lzma") || has("xz");
  if (has("tar")) {
    if (has("gzip"))
      return tarGZExt;
    if (has("bzip2"))
      return tarBZ2Ext;
    if (lzma)
      return tarLZMAExt;
    return tarExt;
  }
  if (has("gzip"))
    return gzipExt;
  if (has("bzip2"))
    return bzip2Ext;
  if (lzma)
    return lzmaExt;
  // Tokens are compared whole, so "gzip" does not count as "zip".
  if (has("zip"))
    return ".ZIP";
  if (has("jpg") || has("jpeg"))
    return ".JPG";
  if (has("gif"))
    return ".GIF";
  if (has("png"))
    return ".PNG";
  if (has("tif") || has("tiff"))
    return ".TIF";
  if (has("bitmap"))
    return ".BMP";
  // This general word must follow the named formats: "PNG image data" contains it too.
  if (has("image"))
    return ".IMG";
  if (has("text") || has("ascii"))
    return ".TXT";
  return defaultExtension;
}

std::string DetermineFileExtension(const std::string &fileName) {
  std::string description = DetermineFileExtensionDetail::RunFileCommand(fileName, false);
  boost::algorithm::trim(description);
  // Only an answer of exactly "data" leads to the trial, which costs a full decompression; that is
  // why the line end is trimmed off before.
  if (description == "data") {
    try {
      TempFile plain(tempFileAttempts);
      // The made-up description takes the same route as a real one: "tar lzma" becomes ".TXZ" and
      // "lzma" becomes ".XZ".
      if (plain.IsOpen() && DecompressLZMA(fileName, plain.GetName()))
        description = IsTarFormat(plain.GetName()) ? "tar lzma" : "lzma";
    } catch (const std::exception &) {
      // Not an LZMA stream that we could read: the file stays "data".
    }
  }
  const std::string extension = DetermineFileExtensionFromFileCommandResult(description);
  // The byte scan can only turn ".BIN" into ".TXT"; it never overrides a type that was recognised.
  // An empty file stays ".BIN", as IsASCIIFormat wants at least one byte.
  if (extension == defaultExtension && IsASCIIFormat(fileName))
    return ".TXT";
  return extension;
}

std::string DetermineFileExtension(const ByteArray &data) {
  std::string extension = defaultExtension;
  // The result comes out through the captured variable, since CheckData returns only a bool. When
  // no temporary file can be made the lambda does not run and ".BIN" stands.
  CheckData(data, [&extension](const std::string &name) {
    extension = DetermineFileExtension(name);
    return true;
  });
  return extension;
}

bool IsASCIIFormat(const ByteArray &data) {
  if (data.empty())
    return false;
  for (unsigned char c : data)
    if (!IsTextByte(c))
      return false;
  return true;
}

bool IsASCIIFormat(const std::string &fileName) {
  try {
    std::ifstream file(fileName, std::ios::in | std::ios::binary);
    if (!file.is_open())
      return false;
    bool any = false;
    // c is an int so that the byte 0xFF stays distinct from the end-of-file value. Reading stops
    // at the first byte that is not text, so a large binary file is seldom read far.
    for (int c; (c = file.get()) != std::char_traits<char>::eof();) {
      if (!IsTextByte(static_cast<unsigned char>(c)))
        return false;
      any = true;
    }
    // A read error ends the loop just as the end of the file does; bad() tells them apart, so a
    // partly read file is not called text.
    return any && !file.bad();
  } catch (const std::exception &) {
    return false;
  }
}

bool IsValidGZip(const std::string &fileName) {
  // With -t the tool unpacks the whole content to test it but writes none of it. Only the exit
  // status is used, so both output streams are thrown away.
  return ShellSucceeds("gzip -t " + Quoted(fileName) + " 1>/dev/null 2>/dev/null");
}

bool IsValidBZip2(const std::string &fileName) {
  return ShellSucceeds("bzip2 -t " + Quoted(fileName) + " 1>/dev/null 2>/dev/null");
}

bool IsValidLZMA(const std::string &fileName) {
  return ShellSucceeds("lzma -t " + Quoted(fileName) + " 1>/dev/null 2>/dev/null");
}

bool IsTarFormat(const std::string &fileName) {
  // Listing makes tar walk through the archive without extracting anything. GNU tar recognises
  // compression by itself when it reads, so a compressed archive can pass as well.
  return ShellSucceeds("tar tf " + Quoted(fileName) + " 1>/dev/null 2>/dev/null");
}

bool IsValidGZip(const ByteArray &data) {
  return CheckData(data, [](const std::string &name) { return IsValidGZip(name); });
}

bool IsValidBZip2(const ByteArray &data) {
  return CheckData(data, [](const std::string &name) { return IsValidBZip2(name); });
}

bool IsValidLZMA(const ByteArray &data) {
  return CheckData(data, [](const std::string &name) { return IsValidLZMA(name); });
}

bool IsTarFormat(const ByteArray &data) {
  return CheckData(data, [](const std::string &name) { return IsTarFormat(name); });
}

bool DecompressLZMA(const std::string &source, const std::string &destination) {
  // The source comes in on standard input, so its name needs no suffix that lzma knows. Because
  // ">>" appends, a second call with the same destination would add to the first result, and a
  // failed run can leave part of the content there.
  return ShellSucceeds("lzma -d < " + Quoted(source) + " >> " + Quoted(destination) +
                       " 2>/dev/null");
}

} // namespace TarvoFramework
} // namespace Brinewright
