// Feeds arbitrary documents to the DOM loader through an object with every kind of member.
// Loading may fail with an exception; it must never crash, and whatever loads must save
// and load again.

#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using namespace Brinewright::TarvoFramework;
using namespace Brinewright::TarvoFramework::XmlDOM;

namespace {

// Used as a direct member, behind a shared_ptr and in a vector of shared_ptr, so one small type
// goes through each of those loading paths.
struct Item final : IXmlDOMPersistent {
  std::string label;
  short number = 0;
  void Save(pugi::xml_node &node, const XmlNVPBase &) const override {
    node << XmlNVP("label", label) << XmlNVP("number", number);
  }
  void Load(pugi::xml_node &node, const XmlNVPBase &) override {
    // The names must stay the same as in Save above: a member missing from either side would drop
    // out of the reload.
    Operators::Insertion(node, XmlNVP("label", label));
    Operators::Insertion(node, XmlNVP("number", number));
  }
};

// Arithmetic members start at zero, so that Save reads no indeterminate value when a load leaves
// one untouched. The two pointers start null, so saving must cope with null as well.
struct Everything final : IXmlDOMPersistent {
  std::string text;
  bool flag = false;
  char letter = 0;
  unsigned char u8 = 0;
  signed char s8 = 0;
  unsigned short u16 = 0;
  short s16 = 0;
  unsigned int u32 = 0;
  int s32 = 0;
  double ratio = 0;
  float gain = 0;
  ByteArray bytes;
  std::vector<int> numbers;
  std::vector<bool> bits;
  std::map<std::string, unsigned char> table;
  Item nested;
  boost::shared_ptr<Item> pointer;
  boost::shared_ptr<int> plainPointer;
  std::vector<boost::shared_ptr<Item>> items;
  std::map<int, std::vector<std::string>> lists;

  void Save(pugi::xml_node &node, const XmlNVPBase &) const override {
    // s32 alone is saved with hexOption. Load passes the same "v" but not the option, so reading
    // has to manage without it.
    node << XmlNVP("text", text) << XmlNVP("flag", flag) << XmlNVP("letter", letter)
         << XmlNVP("u8", u8) << XmlNVP("s8", s8) << XmlNVP("u16", u16) << XmlNVP("s16", s16)
         << XmlNVP("u32", u32) << XmlNVP("s32", s32, "v", XmlNVPBase::hexOption)
         << XmlNVP("ratio", ratio) << XmlNVP("gain", gain) << XmlNVP("bytes", bytes)
         << XmlNVP("numbers", numbers) << XmlNVP("bits", XmlBooleanVector(bits))
         << XmlNVP("table", table) << XmlNVP("nested", nested) << XmlNVP("pointer", pointer)
         << XmlNVP("plainPointer", plainPointer) << XmlNVP("items", items)
         << XmlNVP("lists", lists);
  }
  void Load(pugi::xml_node &node, const XmlNVPBase &) override {
    using Operators::Insertion;
    // A named wrapper, unlike the temporary in Save, so that it is still alive when the Insertion
    // for bits uses it further down.
    XmlBooleanVector bitsValue(bits);
    Insertion(node, XmlNVP("text", text));
    Insertion(node, XmlNVP("flag", flag));
    Insertion(node, XmlNVP("letter", letter));
    Insertion(node, XmlNVP("u8", u8));
    Insertion(node, XmlNVP("s8", s8));
    Insertion(node, XmlNVP("u16", u16));
    Insertion(node, XmlNVP("s16", s16));
    Insertion(node, XmlNVP("u32", u32));
    Insertion(node, XmlNVP("s32", s32, "v"));
    Insertion(node, XmlNVP("ratio", ratio));
    Insertion(node, XmlNVP("gain", gain));
    Insertion(node, XmlNVP("bytes", bytes));
    Insertion(node, XmlNVP("numbers", numbers));
    Insertion(node, XmlNVP("bits", bitsValue));
    Insertion(node, XmlNVP("table", table));
    Insertion(node, XmlNVP("nested", nested));
    Insertion(node, XmlNVP("pointer", pointer));
    Insertion(node, XmlNVP("plainPointer", plainPointer));
    Insertion(node, XmlNVP("items", items));
    Insertion(node, XmlNVP("lists", lists));
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pugi::xml_document document;
  // Input that pugixml cannot parse, an empty buffer included, stops here, before the loader is
  // involved.
  if (!document.load_buffer(data, size))
    return 0;
  Everything loaded;
  // Only exceptions derived from std::exception count as a refusal; another type escapes and ends
  // the run.
  try {
    LoadFromDocument(loaded, document);
  } catch (const std::exception &) {
    return 0; // refused input is fine
  }
  pugi::xml_document saved;
  SaveToDocument(loaded, saved);
  // A fresh object, so that nothing from the first load can stand in for what the saved document
  // lacks.
  Everything again;
  LoadFromDocument(again, saved); // an exception here aborts the run: a saved object must load
  return 0;
}
