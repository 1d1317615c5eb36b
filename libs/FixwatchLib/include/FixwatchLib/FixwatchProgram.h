#pragma once

// The GPS listener program behind plain, unmangled entry functions: each takes the process's
// arguments and returns its exit status.
extern "C" {
// The whole program, from "Fixwatch-config.xml" in the working directory; "--test" (any case)
// runs FixwatchTestProgram instead, "--rewritexml" saves the loaded settings back first. All
// arguments also reach the ORB. 0 after an orderly shutdown, 1 after a failure.
int FixwatchProgram(int argc, char **argv);
// A bench publisher of synthetic "GPSSample" events every 5 seconds, for ever.
int FixwatchTestProgram(int argc, char **argv);
}
