/*
 * Turns the program's arguments into one SHostOptions, or throws a usage error that names the
 * argument at fault. Parse settles help, version and the command first, since the command decides
 * which options COptionReader accepts. The reader then stores the options in whatever order they
 * come, and checks each one by itself. Rules that join several options, such as the files that
 * must differ or a write that must fall within the run, wait until all have been read.
 */
#include "CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BusInterfaces.h"
#include "ConfigurationProbe.h"
#include "FileIdentity.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "HostText.h"
#include "NumberText.h"
#include "QorHost/HostCore.h"
#include "TickRange.h"
#include "WiresharkProfileWriter.h"

namespace {

struct SCommandName {
  ECommand command;
  const char* name;
};

// FindCommand and NameOf both search this table, so a new command needs its entry here to be
// recognised and to be named in messages.
constexpr SCommandName kCommands[] = {
    {ECommand::Help, "help"},   {ECommand::New, "new"},     {ECommand::Detect, "detect"},
    {ECommand::Init, "init"},   {ECommand::Reset, "reset"}, {ECommand::Sync, "sync"},
    {ECommand::Show, "show"},   {ECommand::Acquire, "acquire"}, {ECommand::Report, "report"},
    {ECommand::Describe, "describe"},
};

// The path that names standard output.
constexpr const char* kStandardOutput = "-";

// Since this never returns, callers go on below it as if the condition had been met, with no
// return of their own.
[[noreturn]] void Refuse(const std::string& message) { throw CHostError(EExitCode::Usage, message); }

// When the name is unknown, command keeps its old value.
bool FindCommand(const std::string& name, ECommand& command) {
  for (const SCommandName& entry : kCommands) {
    if (name == entry.name) {
      command = entry.command;
      return true;
    }
  }
  return false;
}

// A decimal number written out completely: an optional sign, digits with at most one point, an
// optional exponent ("1.5", "2", "-0.25", "1e-3"). No hex ("0x10"), no "inf" or "nan", no spaces.
bool IsDecimalNumber(const std::string& text) {
  std::size_t at = 0;
  // Moves at past a run of digits and returns how many there were, so that a caller can tell a
  // missing number from a present one.
  const auto digits = [&text, &at] {
    const std::size_t begin = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - begin;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  // Digits on both sides of the point are counted together: "1." and ".5" pass, while "." and "-"
  // have none and fail.
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // An exponent sign or letter without digits, as in "1e" or "1e-", is refused.
    if (digits() == 0) return false;
  }
  return at == text.size();
}

// A finite decimal number; false for anything else.
bool ParseNumber(const std::string& text, double& value) {
  // The form is checked first because strtod by itself also takes hex, "inf", "nan" and leading
  // spaces.
  if (!IsDecimalNumber(text)) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // The form alone does not bound the value: "1e999" is well written but sets errno to ERANGE. The
  // end check refuses a text that strtod read only in part, as it can where the locale's decimal
  // point is not '.'.
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

enum class ETicks { Read, NotWhole, OutOfRange };

// A whole decimal number of ticks, optionally negative, that fits a time stamp.
ETicks ParseTicks(const std::string& text, int64_t& ticks) {
  // A sign is skipped only if something follows it. A lone "-" is thus left for the digit loop,
  // which refuses it, and the test below catches just the empty text.
  std::size_t first = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (first == text.size()) return ETicks::NotWhole;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return ETicks::NotWhole;
  }
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Only digits are left by now, so this means a number too large for the type:
  // 9223372036854775807 is read, and 9223372036854775808 is out of range.
  if (errno == ERANGE) return ETicks::OutOfRange;
  if (errno != 0 || end != text.c_str() + text.size()) return ETicks::NotWhole;
  ticks = static_cast<int64_t>(value);
  return ETicks::Read;
}

bool ParseIdentifier(const std::string& text, uint32_t& id) {
  // Ten digits are enough for 4294967295 and keep the sum below from overflowing 64 bits. A
  // ten-digit number above that limit, such as 4294967296, is refused after the loop, as is 0.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value == 0 || value > 0xFFFFFFFFu) return false;
  id = static_cast<uint32_t>(value);
  return true;
}

// Two digits make one byte, in the order written: "0D54" gives 0x0D, then 0x54. All digits are
// checked before any are paired, so the negative result of HexDigit for other characters never
// enters the arithmetic.
std::vector<uint8_t> ParseHexBytes(const std::string& write, const std::string& hex) {
  if (hex.empty()) Refuse("--write " + write + ": no value bytes after '='");
  for (const char c : hex) {
    if (CNumberText::HexDigit(c) < 0) Refuse("--write " + write + ": '" + hex + "' is not hex (digits 0-9, A-F)");
  }
  if (hex.size() % 2 != 0) Refuse("--write " + write + ": '" + hex + "' is an odd number of hex digits (two per byte)");
  if (hex.size() > 16) Refuse("--write " + write + ": '" + hex + "' is more than 8 bytes");
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(CNumberText::HexDigit(hex[i]) * 16 + CNumberText::HexDigit(hex[i + 1])));
  }
  return bytes;
}

// The options that take a value, and where it goes.
std::string* PathOption(SHostOptions& options, const std::string& name) {
  if (name == "--module") return &options.modulePath;
  if (name == "--csv") return &options.csvPath;
  if (name == "--candump") return &options.candumpPath;
  if (name == "--pcap") return &options.pcapPath;
  if (name == "--npz") return &options.npzPath;
  // The two options can share a field because Valued accepts --report for acquire only and --out
  // for report only.
  if (name == "--report" || name == "--out") return &options.reportPath;
  if (name == "--config") return &options.reportConfiguration;
  if (name == "--dbc") return &options.dbcPath;
  if (name == "--wireshark") return &options.wiresharkPath;
  // Reached for a name that holds no path. Valued dereferences the result, so each option in
  // TakesValue needs either a line here or a branch of its own in Valued.
  return nullptr;
}

// Decides whether Read takes the next argument as this option's value. A name missing here is
// handled as a flag, and is refused if it comes with '='.
bool TakesValue(const std::string& name) {
  return name == "--module" || name == "--csv" || name == "--candump" || name == "--pcap" || name == "--seconds" ||
         name == "--write" || name == "--report" || name == "--out" || name == "--config" || name == "--candump-names" ||
         name == "--start" || name == "--npz" || name == "--dbc" || name == "--wireshark" || name == "--live";
}

bool AcquireOnly(const std::string& name) {
  return name == "--csv" || name == "--candump" || name == "--pcap" || name == "--seconds" || name == "--write" ||
         name == "--report" || name == "--start" || name == "--simulated" || name == "--npz" || name == "--live";
}

bool ReportOnly(const std::string& name) { return name == "--out" || name == "--config"; }

bool DescribeOnly(const std::string& name) { return name == "--dbc" || name == "--wireshark"; }

class COptionReader {
 public:
  explicit COptionReader(SHostOptions& options) : m_options(options) {}

  void Read(const std::vector<std::string>& arguments, std::size_t first) {
    for (std::size_t i = first; i < arguments.size(); ++i) {
      const std::string& argument = arguments[i];
      // Help wins over whatever else the line holds, so that a half-written command still gets it.
      if (argument == "--help" || argument == "-h") {
        // The command is saved before it is overwritten, so that "acquire --help" shows the help
        // for acquire. Parse sees Help afterwards and skips the checks that an incomplete line
        // would fail.
        m_options.helpFor = m_options.command;
        m_options.command = ECommand::Help;
        return;
      }
      // Whatever does not begin with two dashes is positional, a single "-" and "-x" included, and
      // so is "--" alone.
      if (argument.size() < 2 || argument.compare(0, 2, "--") != 0 || argument == "--") {
        Positional(argument);
        continue;
      }
      // Only the first '=' separates name and value: "--write=13=0D54" gives "--write" and
      // "13=0D54". Without one, find returns npos and substr takes the whole argument as the name.
      const std::size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      if (!TakesValue(name)) {
        if (equals != std::string::npos) Refuse(name + " takes no value");
        Flag(name);
        continue;
      }
      std::string value;
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken as it stands, even with a leading dash, so "--start -5" can
        // give a negative number. Advancing i keeps the loop from reading it again as an option.
        value = arguments[++i];
      } else {
        Refuse(name + " needs a value");
      }
      Valued(name, value);
    }
  }

 private:
  void Positional(const std::string& argument) {
    // For the report command this field holds the CSV file rather than a configuration. Either way
    // there can be only one.
    if (!m_options.configuration.empty()) {
      Refuse("unexpected argument '" + argument + "' (the configuration file is '" + m_options.configuration + "')");
    }
    m_options.configuration = argument;
  }

  void Flag(const std::string& name) {
    if (name == "--trace") {
      m_options.trace = true;
    } else if (name == "--simulated") {
      if (m_options.command != ECommand::Acquire) Refuse("--simulated applies to acquire only");
      m_options.simulated = true;
    } else if (name == "--json") {
      if (m_options.command != ECommand::Show) Refuse("--json applies to show only");
      m_options.json = true;
    } else {
      Refuse("unknown option " + name + " (qorhost " + CCommandLine::NameOf(m_options.command) + " --help lists them)");
    }
  }

  // Whether the option suits the command is checked before its value, so an option in the wrong
  // place is reported as such, even if its value is bad too.
  void Valued(const std::string& name, const std::string& value) {
    if (AcquireOnly(name) && m_options.command != ECommand::Acquire) Refuse(name + " applies to acquire only");
    if (ReportOnly(name) && m_options.command != ECommand::Report) Refuse(name + " applies to report only");
    if (DescribeOnly(name) && m_options.command != ECommand::Describe) Refuse(name + " applies to describe only");
    if (name == "--candump-names" && m_options.command != ECommand::Acquire && m_options.command != ECommand::Describe) {
      Refuse(name + " applies to acquire and describe only");
    }
    if (name == "--module" && (m_options.command == ECommand::New || m_options.command == ECommand::Show ||
                               m_options.command == ECommand::Report || m_options.command == ECommand::Describe)) {
      Refuse("--module applies to the commands that load the plug-in (detect, init, reset, sync, acquire)");
    }
    // With empty values refused here, an empty path or name list can stand for "not given" in the
    // tests for repeated options and in the checks after reading.
    if (value.empty()) Refuse(name + " needs a value");
    if (name == "--seconds") {
      if (m_options.secondsGiven) Refuse("--seconds is given twice");
      m_options.secondsGiven = true;
      // ParseNumber allows a sign and zero, so "-0.25" and "0" get through it and are refused by
      // the second condition.
      if (!ParseNumber(value, m_options.seconds) || !(m_options.seconds > 0.0)) {
        Refuse("--seconds " + value + ": not a positive decimal number of seconds");
      }
    } else if (name == "--write") {
      // This option may be repeated: the writes are collected in the order given.
      m_options.writes.push_back(CCommandLine::ParseWrite(value));
    } else if (name == "--candump-names") {
      if (!m_options.candumpNames.empty()) Refuse(name + " is given twice");
      m_options.candumpNames = CCommandLine::ParseCandumpNames(value);
    } else if (name == "--live") {
      if (m_options.live) Refuse("--live is given twice");
      CCommandLine::ParseLiveAddress(value, m_options.liveHost, m_options.livePort);
      m_options.live = true;
    } else if (name == "--start") {
      if (m_options.hasStart) Refuse("--start is given twice");
      const ETicks read = ParseTicks(value, m_options.startTicks);
      if (read == ETicks::NotWhole) Refuse("--start " + value + ": not a whole number of host ticks (100 ns each)");
      if (read == ETicks::OutOfRange) Refuse("--start " + value + ": out of range " + CTickRange::StartRangeText());
      m_options.hasStart = true;
    } else {
      // The pointer is not null here: every name in TakesValue without a branch above has a line
      // in PathOption.
      std::string& target = *PathOption(m_options, name);
      if (!target.empty()) Refuse(name + " is given twice");
      target = value;
    }
  }

  SHostOptions& m_options;
};

// For messages: a path as show prints names, its control characters escaped.
std::string Shown(const std::string& path) { return CHostText::Escaped(path); }

// The files a command reads and writes, for the checks below.
struct SFile {
  // How a message names the file: the option itself, or words such as "the configuration" where no
  // option gave it.
  std::string option;
  std::string path;
  bool output;
  bool hasLock;  // locked through "<file>.lock" while it is read or written
};

// The module that the commands that load the plug-in load: --module, or the one beside qorhost.
std::string ModuleOf(const SHostOptions& options) {
  if (!options.modulePath.empty()) return options.modulePath;
  // Only for acquire is the default module looked up, since its outputs could otherwise be aimed
  // at the plug-in about to be loaded. For other commands the empty path makes the checks skip the
  // entry.
  if (options.command != ECommand::Acquire) return std::string();
  return CHostCore::ModuleBeside(CHostPlatform::ExecutableFolder());
}

std::vector<SFile> FilesOf(const SHostOptions& options) {
  // Options that were not given stay in the list with an empty path, which each check must skip.
  // The CSV of a report is read without a lock, unlike a configuration, so both its label and its
  // hasLock depend on the command.
  const bool report = options.command == ECommand::Report;
  std::vector<SFile> files = {
      {report ? "the CSV" : "the configuration", options.configuration, false, !report},
      {"--csv", options.csvPath, true, true},
      {"--candump", options.candumpPath, true, true},
      {"--pcap", options.pcapPath, true, true},
      {"--npz", options.npzPath, true, true},
      {report ? "--out" : "--report", options.reportPath, true, true},
      {"--config", options.reportConfiguration, false, true},
      {"--dbc", options.dbcPath, true, true},
      {options.modulePath.empty() ? "the module" : "--module", ModuleOf(options), false, false},
  };
  // Every file of the profile is an output of its own.
  if (!options.wiresharkPath.empty() && options.wiresharkPath != kStandardOutput) {
    for (const char* name : CWiresharkProfileWriter::kFiles) {
      files.push_back({std::string("--wireshark (its ") + name + ")",
                       (std::filesystem::u8path(options.wiresharkPath) / name).u8string(), true, true});
    }
  }
  return files;
}

}  // namespace

void CCommandLine::ParseLiveAddress(const std::string& text, std::string& host, uint16_t& port) {
  // The last colon is the separator, because an IPv6 host has colons of its own: "[::1]:8080"
  // gives the host "::1", its brackets removed, and port 8080. A text without a colon is a port
  // alone and leaves host empty.
  const std::size_t colon = text.rfind(':');
  std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
  host = colon == std::string::npos ? std::string() : text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // At most five digits are let through, so std::stoul can neither throw nor overflow before the
  // value is compared with 65535.
  const bool digits = !portText.empty() && portText.size() <= 5 &&
                      portText.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(portText) > 65535) {
    Refuse("--live " + text + ": not [HOST:]PORT with PORT 0 to 65535 (0: a free port)");
  }
  // An empty host is accepted only when no colon was written: ":8080" and "[]:8080" are refused,
  // "8080" is not.
  if (colon != std::string::npos && host.empty()) Refuse("--live " + text + ": the HOST before ':' is empty");
  if (host.find_first_of(" \t/?#@") != std::string::npos) Refuse("--live " + text + ": not an address: " + host);
  port = static_cast<uint16_t>(std::stoul(portText));
}

namespace {

// Each output file is written beside its target under a temporary name and renamed at the end, and
// locked through "<file>.lock" meanwhile, so two outputs on one file, an output on an input, on the
// configuration or on a lock file would destroy each other. Compared by what the paths lead to, so
// that links, hard links and other spellings of one file are found too.
void CheckDistinctFiles(const SHostOptions& options) {
  const std::vector<SFile> files = FilesOf(options);
  for (std::size_t a = 0; a < files.size(); ++a) {
    // Starting b after a compares each pair once, which is enough because being the same file
    // works both ways.
    for (std::size_t b = a + 1; b < files.size(); ++b) {
      if (files[a].path.empty() || files[b].path.empty()) continue;
      if (files[a].path == kStandardOutput && files[b].path == kStandardOutput) {
        Refuse(files[a].option + " and " + files[b].option + " both name standard output ('-')");
      }
      if (CFileIdentity::Same(files[a].path, files[b].path)) {
        Refuse(files[a].option + " and " + files[b].option + " name the same file '" + Shown(files[b].path) + "'");
      }
    }
  }
  // An output at the lock file of the configuration or of another output.
  for (const SFile& output : files) {
    // Unlike the pairs above, this relation has a direction: one file's path against the other's
    // lock name. So each output is held against every other file, whichever comes first in the
    // list.
    if (!output.output || output.path.empty() || output.path == kStandardOutput) continue;
    for (const SFile& other : files) {
      if (&other == &output || other.path.empty() || other.path == kStandardOutput) continue;
      // Links are followed before the suffix is added, because the lock lies beside the real file:
      // for a link run.cfg to data/real.cfg it is data/real.cfg.lock.
      const std::string lockFile = CFileIdentity::FollowLinks(other.path) + ".lock";
      if (other.hasLock && CFileIdentity::Same(output.path, lockFile)) {
        Refuse(output.option + " " + Shown(output.path) + ": is the lock file of " +
               (other.output ? other.option + " " : std::string()) + Shown(other.path) +
               ", which an output would replace");
      }
      // The end of a write of other removes what looks like its temporary files.
      if ((other.output || other.hasLock) && CFileIdentity::IsTemporaryNameOf(output.path, other.path)) {
        Refuse(output.option + " " + Shown(output.path) + ": has the name of a temporary file of " +
               (other.output ? other.option + " " : std::string()) + Shown(other.path) +
               ", which writing that file removes");
      }
    }
  }
}

// An output replaces its file: never a configuration file, given as such or not.
void CheckOutputsSpareConfigurations(const SHostOptions& options) {
  for (const SFile& output : FilesOf(options)) {
    if (!output.output || output.path.empty() || output.path == kStandardOutput) continue;
    if (!CConfigurationProbe::IsConfiguration(output.path)) continue;
    Refuse(output.option + " " + Shown(output.path) + ": is a configuration file, which an output would replace");
  }
}

void CheckWriteTimes(const SHostOptions& options) {
  for (const SValueWrite& write : options.writes) {
    // The end itself is already too late: with --seconds 5 a write at 5 is refused and one at
    // 4.999 is accepted.
    if (write.seconds >= options.seconds) {
      Refuse("--write " + write.text + ": the acquisition ends before then (--seconds " +
             CNumberText::Shortest(options.seconds) + ")");
    }
  }
}

// --start counts from 1970-01-01 00:00:00 UTC, before which neither format can give a time. The
// range of the start and of the run's end is the host core's to check, for every face.
void CheckStartBefore1970(const SHostOptions& options) {
  // Tick 0 is the first instant of 1970 and is allowed. Tick -1 lies 100 ns before it and is
  // refused if either of the two formats below is asked for.
  if (options.startTicks >= 0) return;
  for (const auto& [option, path] : {std::make_pair("--candump", &options.candumpPath),
                                     std::make_pair("--pcap", &options.pcapPath)}) {
    if (path->empty()) continue;
    Refuse("--start " + std::to_string(options.startTicks) + ": before 1970-01-01 00:00:00 UTC, the earliest time " +
           option + " can hold (--start 0 or later; the CSV and the report take any start)");
  }
}

}  // namespace

// The order of the steps matters: the reader needs the command, and the checks after it need the
// complete options. Each failure throws, so options that are returned have passed every check that
// applies to them.
SHostOptions CCommandLine::Parse(const std::vector<std::string>& arguments) {
  SHostOptions options;
  // No arguments at all give the same untouched options as --help alone.
  if (arguments.empty()) return options;
  const std::string& first = arguments[0];
  if (first == "--help" || first == "-h") {
    if (arguments.size() > 1) Refuse("--help takes no further arguments");
    return options;
  }
  if (first == "--version") {
    if (arguments.size() > 1) Refuse("--version takes no further arguments");
    options.version = true;
    return options;
  }
  if (!FindCommand(first, options.command)) {
    Refuse("unknown command '" + first + "' (qorhost --help lists the commands)");
  }
  if (options.command == ECommand::Help) {
    if (arguments.size() > 2) Refuse("help takes one command name at most");
    // The second word goes to helpFor, so "help acquire" ends in the same state as "acquire
    // --help".
    if (arguments.size() == 2 && !FindCommand(arguments[1], options.helpFor)) {
      Refuse("help: unknown command '" + arguments[1] + "'");
    }
    return options;
  }
  COptionReader(options).Read(arguments, 1);
  if (options.command == ECommand::Help) return options;
  // Report is checked ahead of the general test for a configuration below, so that its message can
  // speak of a CSV file.
  if (options.command == ECommand::Report) {
    if (options.configuration.empty()) Refuse("report: no CSV file given (qorhost report CSV --out FILE.html)");
    if (options.reportPath.empty()) Refuse("report: --out FILE.html is needed");
  }
  if (options.command == ECommand::Describe && options.dbcPath.empty() && options.wiresharkPath.empty()) {
    Refuse("describe: nothing to write (qorhost describe CONFIG --dbc FILE.dbc and/or --wireshark DIR)");
  }
  // Must be caught here, because FilesOf leaves out a profile folder named "-" and the file checks
  // would not see it.
  if (options.command == ECommand::Describe && options.wiresharkPath == kStandardOutput) {
    Refuse("--wireshark -: the profile is a folder of files, which standard output cannot hold");
  }
  if (options.configuration.empty()) {
    Refuse(std::string(NameOf(options.command)) + ": no configuration file given (qorhost " + NameOf(options.command) +
           " CONFIG)");
  }
  // Not checked while reading, since --simulated may come after --start on the line. The same
  // holds for the write times and --seconds, and for --candump-names and its file.
  if (options.hasStart && !options.simulated) Refuse("--start applies to simulated acquisitions only (--simulated)");
  if (options.simulated) CheckStartBefore1970(options);
  CheckDistinctFiles(options);
  CheckOutputsSpareConfigurations(options);
  CheckWriteTimes(options);
  if (!options.candumpNames.empty() && options.command == ECommand::Acquire && options.candumpPath.empty()) {
    Refuse("--candump-names names the interfaces of the --candump FILE, which is not given");
  }
  if (!options.candumpNames.empty() && options.command == ECommand::Describe && options.dbcPath.empty()) {
    Refuse("--candump-names names the interfaces of the DBCs of --dbc FILE, which is not given");
  }
  return options;
}

SValueWrite CCommandLine::ParseWrite(const std::string& text) {
  SValueWrite write;
  write.text = text;
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) Refuse("--write " + text + ": expected ID=HEX or ID=HEX@SECONDS");
  const std::string id = text.substr(0, equals);
  if (!ParseIdentifier(id, write.packetId)) {
    Refuse("--write " + text + ": '" + id + "' is not a channel identifier (a number from 1 to 4294967295)");
  }
  // The search starts at '=', so an '@' before it stays in the identifier and has been refused
  // there already.
  const std::size_t at = text.find('@', equals);
  write.bytes = ParseHexBytes(text, text.substr(equals + 1, at == std::string::npos ? std::string::npos : at - equals - 1));
  if (at != std::string::npos) {
    const std::string seconds = text.substr(at + 1);
    if (!ParseNumber(seconds, write.seconds) || write.seconds < 0.0) {
      Refuse("--write " + text + ": '" + seconds + "' is not a time in seconds (0 or more)");
    }
  }
  return write;
}

// Empty pieces are kept, not skipped: "a,,b" gives three names and "a," gives two, and the list as
// a whole goes to CBusInterfaces::Refusal. The result has at least one entry, so a non-empty list
// shows that the option was given.
std::vector<std::string> CCommandLine::ParseCandumpNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t begin = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', begin)) {
    names.push_back(text.substr(begin, comma - begin));
    begin = comma + 1;
  }
  // What follows the last comma, or the whole text if there is none, is not reached by the loop.
  names.push_back(text.substr(begin));
  const std::string refusal = CBusInterfaces::Refusal(names);
  if (!refusal.empty()) Refuse("--candump-names " + text + ": " + refusal);
  return names;
}

// The text returned belongs to the constant table, so callers may keep the pointer. A command
// without an entry gives "?" rather than null, which the messages could not be built from.
const char* CCommandLine::NameOf(ECommand command) {
  for (const SCommandName& entry : kCommands) {
    if (entry.command == command) return entry.name;
  }
  return "?";
}
