// Start-up of the program: configuration, host, window, setup hook, loop.
#pragma once

namespace corvalinde {

// The program's entry: runs `run_app` and returns its exit code (101 on a
// fatal start-up failure, after writing the message to standard error).
int app_main(int argc, char** argv);

}  // namespace corvalinde
