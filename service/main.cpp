// ostrelle-headless: the monitor without a window, run by ostrelle --headless
// in its place as
//   ostrelle-headless --program PATH-OF-OSTRELLE ARGUMENTS-OF-OSTRELLE...
// so that the settings file beside the program is found as before.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "service/Service.h"
#include "settings/CommandLine.h"
#include "settings/IniFile.h"

int main(int argc, char *argv[]) {
  std::vector<char *> args(argv, argv + argc);
  if (args.size() >= 3 && std::strcmp(args[1], "--program") == 0) {
    SetProgramPathOverride(args[2]);
    args.erase(args.begin() + 1, args.begin() + 3);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  const TCommandLine commandLine = ParseCommandLine(count, args.data());
  if (commandLine.Mode != TRunMode::Headless) {
    std::fprintf(stderr, "ostrelle-headless: run by ostrelle --headless\n");
    return UsageExitStatus;
  }
  SetSettingsFileOverride(commandLine.ConfigFile);
  try {
    return RunService(count, args.data(), commandLine);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "ostrelle: out of memory\n");
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ostrelle: %s\n", e.what());
  }
  return 1;
}
