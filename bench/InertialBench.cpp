// The inertial sensor streams up to 1000 AHRS packets a second, each framed on the protocol
// engine's receive thread and decoded into a report there; the decoder mode turns recorded
// packets into CSV rows. Each must take well under a millisecond per packet.
#include "InertialLib/Inertial3DMGXXCustomMessages.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"
#include "InertialSimFields.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Brinewright::Inertial3DXGXXLib;
using namespace Brinewright::InertialSim;
using Brinewright::TarvoFramework::ByteArray;

namespace {

// A packet of the default AHRS items.
ByteArray DefaultAHRSPacket() {
  ByteArray payload;
  for (const IMPayloadField &field :
       {BeaconedTimestampField(1, 100, 5000), VectorField(AHRS_EULER_ANGLES, 0.1f, 0.2f, 0.3f),
        VectorField(AHRS_SCALED_ACCELEROMETER_VECTOR, 0, 0, -1),
        VectorField(AHRS_SCALED_GYRO_VECTOR, 0.01f, 0.02f, 0.03f),
        VectorField(AHRS_SCALED_MAGNETOMETER_VECTOR, 0.4f, 0.5f, 0.6f)})
    payload.insert(payload.end(), field.GetAllData().begin(), field.GetAllData().end());
  return Framed(AHRS_DATA_SET, payload);
}

void BM_FrameOneSecondOfAHRS(benchmark::State &state) {
  const ByteArray packet = DefaultAHRSPacket();
  ByteArray stream;
  for (int i = 0; i < 1000; ++i)
    stream.insert(stream.end(), packet.begin(), packet.end());
  std::size_t packets = 0;
  for (auto _ : state) {
    const std::size_t used = Inertial3DMGXXProtocol::FrameBytes(
        stream.begin(), stream.end(),
        [&](Inertial3DMGXXProtocol::Iterator, Inertial3DMGXXProtocol::Iterator) { ++packets; },
        [](Inertial3DMGXXProtocol::Iterator, Inertial3DMGXXProtocol::Iterator) {});
    benchmark::DoNotOptimize(used);
  }
  state.SetItemsProcessed(static_cast<int64_t>(packets));
}
BENCHMARK(BM_FrameOneSecondOfAHRS);

void BM_ConvertAHRSPacketToCSV(benchmark::State &state) {
  const ByteArray packet = DefaultAHRSPacket();
  std::string text, kind;
  for (auto _ : state) {
    Inertial3DMGXXCustomMessages::ConvertToString(packet.begin(), packet.end(), true, text, kind);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertAHRSPacketToCSV);

} // namespace
