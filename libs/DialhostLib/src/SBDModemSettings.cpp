#include "DialhostLib/SBDModemSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace DialhostLib {

using TarvoFramework::ISerialPort;

SBDModemSettings::SBDModemSettings()
    : serialPortSettings("/dev/ttyLX2", ISerialPort::BR_19200, ISerialPort::PAR_NONE,
                         ISerialPort::CS_8, ISerialPort::SB_2, ISerialPort::FC_NONE, true, true,
                         1.0f),
      // The modem's replies come in one piece; 25 ms of silence ends a reply.
      serialListenerSettings(3500, boost::posix_time::milliseconds(25)) {}

void SBDModemSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void SBDModemSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

} // namespace DialhostLib
} // namespace Brinewright
