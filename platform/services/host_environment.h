// What every service and command registration receives from the host.
#pragma once

#include <filesystem>

namespace corvalinde {

class Capability;
class Dispatcher;

struct HostEnvironment {
  std::filesystem::path app_data;    // application data = configuration folder
  std::filesystem::path local_data;  // local application data folder (salt.txt)
  const Capability* capability = nullptr;
  // True in corvalinde-harness: services that would show a native dialog,
  // launch a program or ask the desktop for consent use their scripted
  // stand-in instead, steered through harness controls.
  bool harness = false;
};

}  // namespace corvalinde
