// Feeds arbitrary text to the parsers of byte-array text and to LexicalCast. Any exception
// other than the documented ones, a crash or a sanitizer report is a finding.
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/LexicalCast.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace Brinewright::TarvoFramework;

namespace {

template <class Action> void ExpectOnly(Action action) {
  try {
    action();
  } catch (const std::invalid_argument &) {
  } catch (const std::out_of_range &) {
  } catch (const boost::bad_lexical_cast &) {
  }
}

template <class T> void Cast(const std::string &text) {
  ExpectOnly([&] { (void)LexicalCast<T>(text).value; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);

  ByteArray array;
  ExpectOnly([&] { array.FromHexString(text); });
  ExpectOnly([&] { array.FromHexString(text.c_str()); });
  ByteArray fromHex;
  fromHex.FromHexString(array.ToHexString());
  if (fromHex != array)
    std::abort();

  ExpectOnly([&] { array.FromSerialization(text); });
  ExpectOnly([&] { array.FromSerialization(text.c_str()); });
  // Whatever was read must survive its own serialization.
  ByteArray back;
  back.FromSerialization(array.ToSerialization());
  if (back != array)
    std::abort();
  (void)array.ToStringSplitView();

  ExpectOnly([&] { array.InitFromLiteralString(text); });

  Cast<unsigned int>(text);
  Cast<unsigned short>(text);
  Cast<short>(text);
  Cast<int>(text);
  return 0;
}
