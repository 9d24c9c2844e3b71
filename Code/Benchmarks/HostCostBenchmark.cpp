// What the qorhost process costs as a whole, measured from the outside: each figure is a qorhost
// process of its own, started by this program, with its resources taken from wait4.
//
//   VarnexHostCostBenchmark cpu SECONDS      qorhost acquire of the default demo system in real time
//                                            for SECONDS, and beside it, started at the same moment
//                                            in a process of its own, a bare loop that only waits on
//                                            a 1 ms timerfd for the same SECONDS: the CPU time (user
//                                            + system) and voluntary context switches of both
//                                            processes, and the ratio of the CPU times
//   VarnexHostCostBenchmark memory CHANNELS  qorhost acquire --simulated --seconds 2 of a
//                                            configuration of CHANNELS sawtooth channels (1 sample a
//                                            second each, a module every 100 channels): the peak
//                                            resident memory of the process, first with the file as
//                                            this program writes it (compact; the plug-in's save
//                                            lays it out anew), then again with the file as saved
//                                            (the save finds the same bytes), as every later run
//
// qorhost is the one beside this program (the native build's bin folder).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct SUsage {
  double cpuSeconds = 0.0;
  long voluntarySwitches = 0;
  double peakMegabytes = 0.0;
  int status = 0;
};

std::string Qorhost() { return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qorhost").string(); }

// Starts the program with its output thrown away; returns its process id.
pid_t Start(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("starting " + arguments[0] + " failed: " + std::strerror(error));
  return pid;
}

SUsage Wait(pid_t pid) {
  SUsage usage;
  rusage resources{};
  if (::wait4(pid, &usage.status, 0, &resources) != pid) throw std::runtime_error("wait4 failed");
  usage.cpuSeconds = static_cast<double>(resources.ru_utime.tv_sec + resources.ru_stime.tv_sec) +
                     static_cast<double>(resources.ru_utime.tv_usec + resources.ru_stime.tv_usec) / 1e6;
  usage.voluntarySwitches = resources.ru_nvcsw;
  usage.peakMegabytes = static_cast<double>(resources.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return usage;
}

void Run(const std::vector<std::string>& arguments) {
  const SUsage usage = Wait(Start(arguments));
  if (!WIFEXITED(usage.status) || WEXITSTATUS(usage.status) != 0) throw std::runtime_error(arguments[1] + " failed");
}

// The bare timer: a process that waits on a 1 ms periodic timerfd until seconds have passed.
pid_t StartBareTimer(double seconds) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  itimerspec period{};
  period.it_interval.tv_nsec = 1000000;
  period.it_value.tv_nsec = 1000000;
  ::timerfd_settime(timer, 0, &period, nullptr);
  const auto ticks = static_cast<uint64_t>(seconds * 1000.0);
  for (uint64_t done = 0; done < ticks;) {
    uint64_t expirations = 0;
    if (::read(timer, &expirations, sizeof expirations) == sizeof expirations) done += expirations;
  }
  ::_exit(0);
}

std::string DefaultConfiguration(const std::string& folder) {
  const std::string path = folder + "/demo.json";
  Run({Qorhost(), "new", path});
  Run({Qorhost(), "detect", path});
  return path;
}

std::string ManyChannels(const std::string& folder, int channels) {
  std::string modules;
  uint32_t id = 2;
  for (int first = 0; first < channels; first += 100) {
    if (!modules.empty()) modules += ",\n";
    modules += R"({ "kind": 33, "type": 1, "id": )" + std::to_string(id++) + R"(, "name": "Periodic signals", "children": [)";
    for (int i = first; i < channels && i < first + 100; ++i) {
      if (i > first) modules += ",\n";
      modules += R"({ "kind": 48, "type": 3, "id": )" + std::to_string(id++) + R"(, "name": "Sawtooth-)" +
                 std::to_string(i + 1) + R"(", "sampleRate": 1.0,
        "parameters": { "startValue": 0.0, "increment": 0.01, "endValue": 5.0 },
        "dataFormat": { "dataType": 10, "noValue": "FFFFFFFFFFFFFF7F", "sensorMode": 0, "minimum": 0.0,
                        "maximum": 5.0, "unit": "" } })";
    }
    modules += "] }";
  }
  const std::string path = folder + "/many.json";
  std::ofstream(path, std::ios::binary) << R"({ "format": "RtQorConfiguration", "version": 1, "systems": [
    { "driver": "44454D4F-0001-151A-4445-4D4F2D514F52", "kind": 16, "type": 1, "id": 1, "name": "Many",
      "children": [ )" << modules << "] } ] }\n";
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s cpu SECONDS | memory CHANNELS\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  char folderTemplate[] = "/tmp/varnex-hostcost-XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  int status = 0;
  try {
    if (mode == "cpu") {
      const std::string seconds = argv[2];
      const std::string configuration = DefaultConfiguration(folder);
      const pid_t host = Start({Qorhost(), "acquire", configuration, "--seconds", seconds});
      const pid_t bare = StartBareTimer(std::atof(seconds.c_str()));
      const SUsage bareUsage = Wait(bare);
      const SUsage hostUsage = Wait(host);
      if (!WIFEXITED(hostUsage.status) || WEXITSTATUS(hostUsage.status) != 0) throw std::runtime_error("qorhost acquire failed");
      std::printf("cpu %s s  qorhost %.3f s cpu %ld switches  bare timer %.3f s cpu %ld switches  ratio %.3f\n",
                  seconds.c_str(), hostUsage.cpuSeconds, hostUsage.voluntarySwitches, bareUsage.cpuSeconds,
                  bareUsage.voluntarySwitches, hostUsage.cpuSeconds / bareUsage.cpuSeconds);
    } else if (mode == "memory") {
      const int channels = std::atoi(argv[2]);
      const std::string configuration = ManyChannels(folder, channels);
      double peaks[2] = {};
      for (double& peak : peaks) {
        const SUsage usage = Wait(Start({Qorhost(), "acquire", configuration, "--simulated", "--seconds", "2"}));
        if (!WIFEXITED(usage.status) || WEXITSTATUS(usage.status) != 0) throw std::runtime_error("qorhost acquire failed");
        peak = usage.peakMegabytes;
      }
      std::printf("memory %d channels  peak %.0f KiB (%.1f MB)  with the file as saved %.0f KiB (%.1f MB)\n", channels,
                  peaks[0] * 1024.0, peaks[0], peaks[1] * 1024.0, peaks[1]);
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      status = 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", mode.c_str(), error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
