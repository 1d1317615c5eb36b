#pragma once

#include <string>
#include <vector>

// The Umodem program's entry: without a mode word it serves the micro-modem program object
// over CORBA; with one it is a bench tool that drives one or two modems directly.
class Program {
public:
  static const std::string configFile1; // the server's and bench instance 1's settings
  static const std::string configFile2; // bench instance 2's settings
  static const std::string configName1; // bench logger names
  static const std::string configName2;

  Program(int argc, char **argv);

  // Runs the mode the arguments choose; the process's exit status.
  int Run();
  // 0 after an orderly shutdown, 1 after a caught exception.
  int CORBAServer();

  // The bench modes: 0 on success, 1 after a caught exception.
  int DoublePortCycle();
  int DoublePortCycle2();
  int DoublePortCycle3();
  int DoublePortCycle4();
  int DoublePortCycle5(bool openBoth);
  int GetParam(int instance, const std::string &name);
  int SetParam(int instance, const std::string &name, const std::string &value);
  int Squeak(unsigned count);

private:
  int RunMode();

  std::vector<std::string> arguments; // the program name first
};
