// The inertial program's receive path: a packet becomes a timestamped PACKET line on the
// receive thread, crosses the output queue and is written and flushed to the output file by
// the output worker. The sensor sends up to 1000 packets a second; the path must carry
// that with room to spare.
#include "InertialController.h"
#include "InertialSimFields.h"
#include "InertialSimulator.h"

#include "InertialLib/InertialPacketLine.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace Brinewright;
using Brinewright::Inertial3DXGXXLib::GetPacketHexString;
using Brinewright::Inertial3DXGXXLib::IMPayloadField;
using Brinewright::TarvoFramework::ByteArray;
namespace Sim = Brinewright::InertialSim;

namespace {

ByteArray DefaultAHRSPacket() {
  ByteArray payload;
  for (const IMPayloadField &field :
       {Sim::BeaconedTimestampField(1, 100, 5000),
        Sim::VectorField(Inertial3DXGXXLib::AHRS_EULER_ANGLES, 0.1f, 0.2f, 0.3f),
        Sim::VectorField(Inertial3DXGXXLib::AHRS_SCALED_ACCELEROMETER_VECTOR, 0, 0, -1),
        Sim::VectorField(Inertial3DXGXXLib::AHRS_SCALED_GYRO_VECTOR, 0.01f, 0.02f, 0.03f),
        Sim::VectorField(Inertial3DXGXXLib::AHRS_SCALED_MAGNETOMETER_VECTOR, 0.4f, 0.5f, 0.6f)})
    payload.insert(payload.end(), field.GetAllData().begin(), field.GetAllData().end());
  return Sim::Framed(Inertial3DXGXXLib::AHRS_DATA_SET, payload);
}

void BM_FormatPacketLine(benchmark::State &state) {
  const ByteArray packet = DefaultAHRSPacket();
  for (auto _ : state) {
    std::string line = Inertial3DXGXXLib::PacketLine("PACKET", packet.begin(), packet.end());
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatPacketLine);

// Batches of lines that fit the output queue, each waited for until it is in the file.
void BM_PacketToFile(benchmark::State &state) {
  Testing::TempDir tmp;
  Sim::InertialSimulator simulator(tmp.File("ttyAHRS"));
  Inertial::InertialControllerSettings settings;
  TarvoFramework::SerialPortSettings port;
  port.SetPortName(simulator.LinkPath().c_str());
  settings.SetSerialPortSettings(port);
  Testing::RecordingLogger logger;
  TarvoFramework::ObjectBroker broker(false);
  Inertial::InertialController controller(settings, "", broker, logger, "AHRS:1000ms,eulerAngles",
                                          nullptr, nullptr);
  controller.Initialize();
  const std::string output = tmp.File("inertial.txt");
  controller.SetOutputFile(output);
  controller.Start();
  // From here on the benchmark is the receive thread.
  simulator.SetSilent(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const ByteArray packet = DefaultAHRSPacket();
  const int batch = 150;
  for (auto _ : state) {
    const std::uintmax_t target =
        std::filesystem::file_size(output) +
        batch * (std::string("PACKET,") + Inertial3DXGXXLib::GetPacketTimestamp() + "," +
                 GetPacketHexString(packet.begin(), packet.end()) + "\n")
                    .size();
    for (int i = 0; i < batch; ++i)
      controller.WriteToQueue("PACKET", GetPacketHexString(packet.begin(), packet.end()));
    while (std::filesystem::file_size(output) < target)
      std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * batch);
  controller.Shutdown();
}
BENCHMARK(BM_PacketToFile)->Unit(benchmark::kMillisecond);

} // namespace
