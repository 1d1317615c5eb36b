#pragma once

#include "all.hh"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <iosfwd>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// The record by which a program announces itself to the payload registry, as a value
// type; converts to and from the IDL struct of the same name.
class PayloadDescription {
public:
  // An ID that has not been set; a board ID of 255 stands for the registry's default.
  static constexpr unsigned char UnsetID = 255;

  PayloadDescription() = default;
  PayloadDescription(const PayloadDescription &) = default;
  PayloadDescription &operator=(const PayloadDescription &) = default;
  explicit PayloadDescription(const Tarvo::PayloadDescription &entity);
  PayloadDescription &operator=(const Tarvo::PayloadDescription &entity);

  void SetEntity(const Tarvo::PayloadDescription &entity);
  // A new IDL struct holding copies of all fields; the caller owns it.
  Tarvo::PayloadDescription_var GetEntity() const;
  // Copies all fields into an existing IDL struct.
  void FillEntity(Tarvo::PayloadDescription &entity) const;

  unsigned char GetBoardID() const { return boardID; }
  unsigned char GetTaskID() const { return taskID; }
  const std::string &GetDescription() const { return description; }
  const std::string &GetIOR() const { return ior; }
  const std::string &GetReadableName() const { return readableName; }
  const std::string &GetDescriptiveJSON() const { return descriptiveJSON; }

  void SetBoardID(unsigned char id) { boardID = id; }
  void SetTaskID(unsigned char id) { taskID = id; }
  void SetDescription(const std::string &text) { description = text; }
  void SetIOR(const std::string &text) { ior = text; }
  void SetReadableName(const std::string &text) { readableName = text; }
  void SetDescriptiveJSON(const std::string &text) { descriptiveJSON = text; }

  // Field by field in declaration order: negative, zero or positive.
  int compare(const PayloadDescription &other) const;
  bool operator<(const PayloadDescription &other) const { return compare(other) < 0; }
  bool operator==(const PayloadDescription &other) const { return compare(other) == 0; }

private:
  friend class boost::serialization::access;
  // Version 1 files have no descriptiveJSON; it then stays empty.
  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    archive &boost::serialization::make_nvp("boardID", boardID);
    archive &boost::serialization::make_nvp("taskID", taskID);
    archive &boost::serialization::make_nvp("description", description);
    archive &boost::serialization::make_nvp("ior", ior);
    archive &boost::serialization::make_nvp("readableName", readableName);
    if (version >= 2)
      archive &boost::serialization::make_nvp("descriptiveJSON", descriptiveJSON);
  }

  unsigned char boardID = UnsetID;
  unsigned char taskID = UnsetID;
  std::string description;
  std::string ior;
  std::string readableName;
  std::string descriptiveJSON;
};

// "BoardID=0xFF TaskID=0xFF Description='' IOR='' ReadableName='' DescriptiveJSON=''"
std::ostream &operator<<(std::ostream &stream, const PayloadDescription &description);

} // namespace TarvoFramework
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::TarvoFramework::PayloadDescription, 2)
