// qorhost: the measurement host for the VarnexDemo.Acquisition plug-in. See docs/qorhost.md.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HostCommands.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "HostText.h"

int main(int argc, char** argv) {
  CHostPlatform::PrepareConsole();
  std::string command = "qorhost";
  try {
    std::vector<std::string> arguments = CHostPlatform::Arguments(argc, argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    const SHostOptions options = CCommandLine::Parse(arguments);
    // Messages name the command they come from: "qorhost acquire: PrepareAcquisition failed ...".
    if (options.command != ECommand::Help) command += std::string(" ") + CCommandLine::NameOf(options.command);
    CHostCommands(options).Run();
    return static_cast<int>(EExitCode::Success);
  } catch (const CHostError& error) {
    std::fflush(stdout);
    // No control character of a path or a name reaches the terminal as it is.
    std::fprintf(stderr, "%s: %s\n", command.c_str(), CHostText::EscapedLines(error.what()).c_str());
    return static_cast<int>(error.Code());
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: unexpected failure: %s\n", command.c_str(), error.what());
    return static_cast<int>(EExitCode::Failure);
  }
}
