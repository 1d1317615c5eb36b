#pragma once

// The four processing files and a sample whose volume concentration and size
// can be worked out by hand: every corrected ring value is 1, so the volume
// is the sum of the volume coefficients (3623.102) and the size that over
// the sum of the area coefficients (39.957): 90.675.

#include <string>
#include <vector>

namespace LaserdiffTesting {

// 40 lines of the value.
inline std::string ExponentialLines(const std::string &value = "1.000000e+000") {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += value + "\n";
  return text;
}

// Two blanks, then each area followed by two blanks.
inline std::string RingAreaLine(const std::string &area = "1.0000000e+000") {
  std::string line = "  ";
  for (int i = 0; i < 32; ++i)
    line += area + "  ";
  return line + "\n";
}

inline std::string InstrumentData(const std::string &vcc = "1") {
  return "serial,1234,x\nVCC," + vcc + ",end\n";
}

// Rings at 20 (2 after the division by 10), values 33 and 36 at 1.
inline std::vector<std::string> UnitSample(const std::string &ring = "20") {
  std::vector<std::string> sample(40, "0");
  for (int i = 0; i < 32; ++i)
    sample[i] = ring;
  sample[32] = "1";
  sample[35] = "1";
  return sample;
}

struct ProcessingFileNames {
  std::string background = "background_SN-1234_2024-03-05-14-07-09.asc";
  std::string factory = "factory_zsc.asc";
  std::string instrumentData = "InstrumentData.txt";
  std::string ringArea = "RingArea.txt";
};

// Writes the four files with the write function (name, text).
template <class Write> void WriteProcessingFiles(Write write, const ProcessingFileNames &names) {
  write(names.background, ExponentialLines());
  write(names.factory, ExponentialLines());
  write(names.instrumentData, InstrumentData());
  write(names.ringArea, RingAreaLine());
}

// Writes the four files into the instrument directory with the write
// function and makes them the controller's current ones.
template <class Controller, class Write>
void InstallProcessingFiles(Controller &controller, Write write, const ProcessingFileNames &names) {
  WriteProcessingFiles(write, names);
  controller.SetBackgroundFileName(names.background);
  controller.SetFactoryFileName(names.factory);
  controller.SetInstrumentDataFileName(names.instrumentData);
  controller.SetRingAreaFileName(names.ringArea);
}

} // namespace LaserdiffTesting
