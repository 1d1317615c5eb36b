#pragma once

#include "HostlinkLib/codec/SettingsVersion.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Brinewright::Hostlink {

// Where the vehicle's network service is reached. When hostAddressVerb is not blank, what it
// prints is the host address instead of hostAddress. The two time-outs are kept and shown
// only. The host ID that registration sends comes from the board's product-id files, else
// from what hostIdVerb prints; both are settings so that another board (or a test) can name
// its own.
class Vx9NetInterfaceSettings {
public:
  Vx9NetInterfaceSettings() = default;
  virtual ~Vx9NetInterfaceSettings() = default;
  Vx9NetInterfaceSettings(const Vx9NetInterfaceSettings &) = default;
  Vx9NetInterfaceSettings &operator=(const Vx9NetInterfaceSettings &) = default;

  bool operator==(const Vx9NetInterfaceSettings &other) const;
  bool operator!=(const Vx9NetInterfaceSettings &other) const { return !(*this == other); }

  const std::string &GetHostAddress() const { return hostAddress; }
  void SetHostAddress(const std::string &value) { hostAddress = value; }
  const std::string &GetHostAddressVerb() const { return hostAddressVerb; }
  void SetHostAddressVerb(const std::string &value) { hostAddressVerb = value; }
  uint32_t GetConnectTimeoutSec() const { return connectTimeoutSec; }
  void SetConnectTimeoutSec(uint32_t value) { connectTimeoutSec = value; }
  uint32_t GetTransactionTimeoutSec() const { return transactionTimeoutSec; }
  void SetTransactionTimeoutSec(uint32_t value) { transactionTimeoutSec = value; }
  const std::string &GetProductIdDirectory() const { return productIdDirectory; }
  void SetProductIdDirectory(const std::string &value) { productIdDirectory = value; }
  const std::string &GetHostIdVerb() const { return hostIdVerb; }
  void SetHostIdVerb(const std::string &value) { hostIdVerb = value; }
  uint32_t GetForwarderMaxAttempts() const { return forwarderMaxAttempts; }
  void SetForwarderMaxAttempts(uint32_t value) { forwarderMaxAttempts = value; }

private:
  friend class boost::serialization::access;
  // Version 1 had no hostAddressVerb, version 2 neither productIdDirectory nor hostIdVerb,
  // version 3 no forwarderMaxAttempts.
  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    RefuseNewerVersion<Vx9NetInterfaceSettings>(version, 4);
    archive &make_nvp("hostAddress", hostAddress);
    if (version >= 2)
      archive &make_nvp("hostAddressVerb", hostAddressVerb);
    archive &make_nvp("connectTimeoutSec", connectTimeoutSec);
    archive &make_nvp("transactionTimeoutSec", transactionTimeoutSec);
    if (version >= 3) {
      archive &make_nvp("productIdDirectory", productIdDirectory);
      archive &make_nvp("hostIdVerb", hostIdVerb);
    }
    if (version >= 4)
      archive &make_nvp("forwarderMaxAttempts", forwarderMaxAttempts);
  }

  std::string hostAddress;
  std::string hostAddressVerb;
  uint32_t connectTimeoutSec = 0;
  uint32_t transactionTimeoutSec = 0;
  // Holds "part_number", "model_name" and "serial_number".
  std::string productIdDirectory = "/sys/class/product_id";
  // Prints the eth0 hardware address: the host ID of a board without product-id files.
  std::string hostIdVerb = "ip addr show eth0 | grep -Po 'link/ether \\K[0-f:]{17}'";
  // Sends of one packet to shore before it is given up (0: never); with the 15-second pause
  // between them, 20 is five minutes of refusals while the vehicle is reachable.
  uint32_t forwarderMaxAttempts = 20;
};

// "hostAddress = <a>hostAddressVerb = <v> connectTimeoutSec = 0 transactionTimeoutSec = 0"
std::ostream &operator<<(std::ostream &stream, const Vx9NetInterfaceSettings &settings);

} // namespace Brinewright::Hostlink

BOOST_CLASS_VERSION(Brinewright::Hostlink::Vx9NetInterfaceSettings, 4)
