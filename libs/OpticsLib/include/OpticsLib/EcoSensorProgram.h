#pragma once

// The entry of the optical sensor program: runs the whole program with the host's command
// line (ORB options included) and the settings file "OpticsSensor-config.xml" of the working
// directory. Returns 0 after a normal end (the broker shut down, or SIGTERM or SIGINT), 1
// when an exception ended the start-up or the serving.
extern "C" int EcoSensorProgram(int argc, char **argv);
