// hvconv: converts every database named in HVLPRO.DAT, in the current
// directory, from release 2.X or 3.X to the current record layouts.
#include <cstdio>

#include "app/command_line.h"
#include "app/main_procedure.h"
#include "platform/machine_info.h"

int main(int argc, char** argv) {
  using namespace hv::app;
  const CommandLine commandLine = parseCommandLine(argc, argv);
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "%s\n", commandLine.error.c_str());
    return 255;
  }
  if (commandLine.help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (commandLine.version) {
    std::fputs(versionText().c_str(), stdout);
    return 0;
  }
  if (commandLine.from.empty() && !hv::platform::terminalAttached()) {
    std::fputs(noTerminalText().c_str(), stderr);
    return 255;
  }
  runConversionProgram(commandLine);
}
