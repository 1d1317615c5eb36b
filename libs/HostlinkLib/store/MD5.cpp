/*
 * Computes MD5 digests of memory and files through libcrypto's incremental interface. The Context
 * is created on first use, Append feeds it, and AppendFileContent reads a file in blocks and
 * passes each to Append. Final takes the digest and initialises the context again, so the same
 * object can go straight on to the next one. The result is an Entity, whose constructors and
 * SetBytes hold it to digestSize bytes.
 */
#include "HostlinkLib/store/MD5.h"

#include "HostlinkLib/codec/FormatMessage.h"

#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace Brinewright::Hostlink {

namespace {

std::string ErrorText(int error) {
  return "error=" + std::to_string(error) + " (" + std::strerror(error) + ")";
}

// Closes the descriptor on every path.
class ReadOnlyFile {
public:
  // Does not throw when the open fails: fd stays negative and the caller has to test it before
  // reading.
  explicit ReadOnlyFile(const std::string &path) {
    do
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
  }
  ~ReadOnlyFile() {
    if (fd >= 0)
      ::close(fd);
  }
  ReadOnlyFile(const ReadOnlyFile &) = delete;
  ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

  int fd = -1;
};

} // namespace

// The digest runs in libcrypto; the context lives from the first use to the destructor.
struct MD5::Context {
  // A throw here skips the destructor, which loses nothing because md is null in that case.
  Context() : md(EVP_MD_CTX_new()) {
    if (!md)
      DoThrow<std::runtime_error>(__FILE__, __LINE__, "MD5 could not create a digest context");
  }
  ~Context() { EVP_MD_CTX_free(md); }
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  // Serves for a new context and a used one alike; on a used one it discards everything fed so
  // far.
  void Init() {
    if (EVP_DigestInit_ex(md, EVP_md5(), nullptr) != 1)
      DoThrow<std::runtime_error>(__FILE__, __LINE__, "MD5 could not initialise the digest");
  }

  EVP_MD_CTX *md;
};

// Defined here and not in the header because unique_ptr needs the complete Context type to destroy
// it.
MD5::MD5() = default;
MD5::~MD5() = default;

void MD5::EnsureContext() {
  if (context)
    return;
  // Stored in the member only after Init has succeeded. If Init throws, context stays null and the
  // next call tries again.
  auto created = std::make_unique<Context>();
  created->Init();
  context = std::move(created);
}

void MD5::Reset() {
  if (!context)
    context = std::make_unique<Context>();
  context->Init();
}

void MD5::Append(const void *data, int length) {
  EnsureContext();
  // Zero and negative lengths add nothing. A negative one must not reach the cast below, where it
  // would turn into a huge size_t.
  if (length <= 0)
    return;
  if (EVP_DigestUpdate(context->md, data, static_cast<size_t>(length)) != 1)
    DoThrow<std::runtime_error>(__FILE__, __LINE__, "MD5 could not add data to the digest");
}

void MD5::AppendFileContent(const std::string &path) {
  ReadOnlyFile file(path);
  if (file.fd < 0)
    DoThrow<FileNotFound>(__FILE__, __LINE__,
                          "MD5::AppendFileContent could not open '" + path +
                              "' for read: " + ErrorText(errno));
  unsigned char buffer[512];
  for (;;) {
    ssize_t count;
    // A read interrupted by a signal before any data arrived is simply repeated.
    do
      count = ::read(file.fd, buffer, sizeof buffer);
    while (count < 0 && errno == EINTR);
    if (count < 0)
      DoThrow<FileIOError>(__FILE__, __LINE__,
                           "MD5::AppendFileContent could not read '" + path +
                               "': " + ErrorText(errno));
    if (count > 0)
      Append(buffer, static_cast<int>(count));
    if (count < static_cast<ssize_t>(sizeof buffer))
      return;
  }
}

MD5::Entity MD5::Final(bool /*reset*/) {
  EnsureContext();
  // Sized for the largest digest libcrypto can produce. The size check then makes sure that
  // digestSize bytes were really written before Entity reads them.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context->md, digest, &size) != 1 || size != digestSize)
    DoThrow<std::runtime_error>(__FILE__, __LINE__, "MD5 could not finish the digest");
  // A finished libcrypto context takes no more input, so the next digest starts in any case.
  context->Init();
  return Entity(digest);
}

MD5::Entity::Entity() {
  // Sixteen zero bytes rather than an empty array, so a default Entity also satisfies
  // CheckArrayParam.
  bytes.GetBytes().assign(digestSize, 0);
}

// source must point to at least digestSize readable bytes; nothing here can check that.
MD5::Entity::Entity(const unsigned char *source) : bytes(source, digestSize) {}

MD5::Entity::Entity(const TarvoFramework::ByteArray &data) : bytes(data) {
  CheckArrayParam("data", "MD5::Entity::Entity", bytes);
}

void MD5::Entity::SetBytes(const TarvoFramework::ByteArray &newSValue) {
  // Checked before the assignment, which is what keeps the old value when the size is wrong.
  CheckArrayParam("newSValue", "MD5::Entity::SetBytes", newSValue);
  bytes = newSValue;
}

void MD5::Entity::CheckArrayParam(const char *parameterName, const char *methodName,
                                  const TarvoFramework::ByteArray &data) {
  if (data.size() == digestSize)
    return;
  const std::string detail = std::string(methodName) + ": " + parameterName +
                             " parameter size should be " + std::to_string(digestSize) + ", not " +
                             std::to_string(data.size());
  throw TarvoFramework::InvalidArgument(parameterName, detail.c_str());
}

std::ostream &operator<<(std::ostream &stream, const MD5::Entity &entity) {
  // Two digits for each byte keep leading zeros, so 0x0A prints as 0A and the text has a fixed
  // length.
  for (unsigned char byte : entity.GetBytes())
    stream << TarvoFramework::HexText(byte, 2);
  return stream;
}

} // namespace Brinewright::Hostlink
