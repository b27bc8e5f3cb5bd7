// The program's entry: one copy, the settings into the dialog, the dialog's life.
#pragma once

namespace ostrel {

class CUpdateApp {
 public:
  // The whole life of the program; returns the process exit status.
  int Run(int argc, char** argv);
};

}  // namespace ostrel
