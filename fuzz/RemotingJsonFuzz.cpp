// The JSON that the vehicle's network service sends and that people edit: poll answers with
// their commands, GPS fix and shutdown notice, and the payload registration document. The
// first byte chooses the reader ('0' to '3'), the rest is the document. Readers may refuse a
// document only with an exception; a registration that was read must read back the same
// from what it writes.
#include "Vx9RemotingLib/FerruleREST.h"

#include "TarvoTesting/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using Brinewright::Vx9RemotingLib::FerruleREST;
using Brinewright::Vx9RemotingLib::StringToJson;

namespace {

const Brinewright::Testing::TempDir scratch;

void Try(const std::function<void()> &read) {
  try {
    read();
  } catch (const std::exception &) {
  }
}

// What the poll makes of its answer's members.
void ReadPollAnswer(const std::string &text) {
  Try([&] {
    const Json::Value answer = StringToJson(text);
    const Json::Value &items = answer["commands"];
    if (items.isArray())
      for (const Json::Value &item : items)
        Try([&] { FerruleREST::RemoteCommand command(item.toStyledString()); });
    if (answer["gps"].isObject())
      Try([&] { FerruleREST::GPSInfo gps(answer["gps"].toStyledString()); });
  });
  Try([&] { FerruleREST::ShutdownInfo shutdown(text); });
}

auto Fields(const FerruleREST::PayloadRegistration &r) {
  return std::tie(r.tag, r.description, r.boardAddress, r.reportingAddress, r.corbaName, r.hostID);
}

void ReadRegistration(const std::string &text) {
  const std::string file = scratch.Write("registration.json", text);
  const std::string written = scratch.File("written.json");
  Try([&] {
    const FerruleREST::PayloadRegistration read(file);
    scratch.Write("written.json", read.ToJSON(file));
    const FerruleREST::PayloadRegistration again(written);
    if (Fields(again) != Fields(read))
      std::abort();
  });
}

void ReadDescriptionLists(const std::string &text) {
  Try([&] {
    std::vector<FerruleREST::PRHardware> hardware;
    FerruleREST::PRHardware::InitFromRegJSON(text, hardware);
    (void)FerruleREST::PRHardware::UpdateJSON(text, hardware);
  });
  Try([&] {
    FerruleREST::PRInterface interface;
    interface.InitFromRegJSON(text);
    (void)interface.UpdateJSON(text);
  });
}

void ReadItems(const std::string &text) {
  Try([&] { FerruleREST::RemoteCommand command(text); });
  Try([&] { FerruleREST::GPSInfo gps(text); });
  Try([&] { FerruleREST::PRHardware().InitFromJSON(text); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 4) {
  case 0:
    ReadPollAnswer(text);
    break;
  case 1:
    ReadRegistration(text);
    break;
  case 2:
    ReadDescriptionLists(text);
    break;
  default:
    ReadItems(text);
    break;
  }
  return 0;
}
