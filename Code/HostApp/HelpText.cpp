/*
 * Holds the help as fixed string literals and picks them by command. For gives a command's own
 * text, and CommonOptions gives the block of shared options that suits it, with or without
 * --module. The two are separate calls that share no state, so a new command needs a decision in
 * both. The returned pointers refer to literals, stay valid for the whole run and must not be
 * freed. The texts restate defaults and rules that other code carries out, so a change of
 * behaviour there needs a matching edit here.
 */
#include "HelpText.h"

namespace {

// Starts with a blank line so that it can follow a command's text directly, since those texts end
// with a single line break. The default named for --module corresponds to an empty modulePath in
// SHostOptions.
constexpr const char* kCommon =
    "\n"
    "Common options:\n"
    "  --module PATH   the plug-in module to load (default: VarnexDemo.Acquisition beside qorhost)\n"
    "  --trace         show the host library's trace lines on standard error\n"
    "  --help          show this help\n";

// new and show read and write the file through the host library only; they load no plug-in.
constexpr const char* kCommonWithoutModule =
    "\n"
    "Common options:\n"
    "  --trace         show the host library's trace lines on standard error\n"
    "  --help          show this help\n";

// The text for Help itself, and so the list of all commands: a new ECommand value needs its line
// here as well as its own text. The exit codes are spelled out as numbers, so they have to be kept
// in step with the codes the program returns. Scripts may depend on them.
constexpr const char* kOverview =
    "qorhost: runs the VarnexDemo.Acquisition plug-in as its measurement host.\n"
    "\n"
    "Usage: qorhost COMMAND [OPTIONS] CONFIG\n"
    "\n"
    "Commands:\n"
    "  new CONFIG       write an empty configuration file\n"
    "  detect CONFIG    add the demo system to the configuration (DetectHardware)\n"
    "  init CONFIG      initialise the demo systems from the configuration (InitHardware)\n"
    "  reset CONFIG     reset the demo systems from the configuration (ResetHardware)\n"
    "  sync CONFIG      synchronise the demo systems with the configuration (SyncHardware)\n"
    "  show CONFIG      print the systems, modules and channels of the configuration\n"
    "  acquire CONFIG   run an acquisition and write what arrives to files\n"
    "  report CSV       write the HTML report of an earlier acquisition's CSV\n"
    "  describe CONFIG  describe the simulated frames for the field's decoders (DBC, Wireshark)\n"
    "  help [COMMAND]   show the help of a command\n"
    "  --version        show the versions of qorhost, the host library and the module\n"
    "\n"
    "Exit codes: 0 success, 1 a step, a file or the module failed (or a write during an acquisition),\n"
    "2 a wrong command line, 3 samples missing from the files, 129 / 143 stopped by SIGHUP / SIGTERM,\n"
    "130 stopped by Ctrl-C before the acquisition ran.\n";

// The usage line names --trace but not --module, in agreement with CommonOptions, which gives this
// command the block without the module.
constexpr const char* kNew =
    "Usage: qorhost new [--trace] CONFIG\n"
    "\n"
    "Writes an empty configuration file. An existing file is never overwritten.\n";

// Here the usage line does name --module, as it does for init, reset, sync and acquire: these
// commands get the block with the module option. Moving a command from one group to the other
// means changing both its usage line and the test in CommonOptions.
constexpr const char* kDetect =
    "Usage: qorhost detect [--module PATH] [--trace] CONFIG\n"
    "\n"
    "Runs DetectHardware on CONFIG: the plug-in adds its demo system (one more each time) and saves the\n"
    "file. The progress texts are shown as they arrive. CONFIG must exist (qorhost new CONFIG).\n";

// Says when Ctrl-C takes effect because a user would otherwise expect it to work at any moment.
// The limit comes from the plug-in's progress texts, so the sentence depends on how the plug-in
// reports progress.
constexpr const char* kInit =
    "Usage: qorhost init [--module PATH] [--trace] CONFIG\n"
    "\n"
    "Runs InitHardware on CONFIG, showing its progress texts. Ctrl-C asks the plug-in to stop, which it\n"
    "does at its first two progress texts only; after them it runs to its end.\n";

constexpr const char* kReset =
    "Usage: qorhost reset [--module PATH] [--trace] CONFIG\n"
    "\n"
    "Runs ResetHardware on CONFIG, showing its progress texts.\n";

constexpr const char* kSync =
    "Usage: qorhost sync [--module PATH] [--trace] CONFIG\n"
    "\n"
    "Runs SyncHardware on CONFIG, showing its progress texts.\n";

// Lists --json beside its explanation because the shared block covers just the options that
// several commands have.
constexpr const char* kShow =
    "Usage: qorhost show [--json] [--trace] CONFIG\n"
    "\n"
    "Prints the systems, modules and channels of the demo driver in CONFIG: identifier, name, type,\n"
    "active flag, sample rate, data format, direction, bus format and parameters. Loads no plug-in.\n"
    "  --json   print the same as JSON\n";

constexpr const char* kAcquire =
    "Usage: qorhost acquire [OPTIONS] CONFIG\n"
    "\n"
    "Runs InitHardware, PrepareAcquisition and StartAcquisition, waits, then StopAcquisition and\n"
    "FinishAcquisition, and prints a summary per channel. Ctrl-C, SIGTERM and SIGHUP end the\n"
    "acquisition early, with complete files and the summary.\n"
    "  --seconds S              how long to acquire (default 5)\n"
    "  --csv FILE               every sample and record, one row each\n"
    "  --candump FILE           the CAN and CAN FD frames in the candump log format, wall-clock times\n"
    "  --candump-names A,B,...  the log's interface names: one per bus channel of each active CAN or\n"
    "                           CAN FD channel, in the order of the channel identifiers (default can0,\n"
    "                           can1, ...; the summary says which channel each one is)\n"
    "  --pcap FILE              the CAN, CAN FD and FlexRay frames as pcapng, wall-clock times\n"
    "  --report FILE.html       an HTML page with a chart per channel and the summary\n"
    "  --npz FILE.npz           every sample and record as NumPy arrays, one per channel, that\n"
    "                           numpy.load reads (exact values and host time stamps)\n"
    "  --write ID=HEX[@SECONDS] write the bytes HEX (lowest address first, 1 to 8 bytes) to channel ID\n"
    "                           at SECONDS after the start (at the start without @); may be repeated\n"
    "  --simulated              run in simulated time, as fast as the machine goes: every time stamp,\n"
    "                           file and --write as an ideal real-time run of --seconds, no sample lost\n"
    "  --start TICKS            with --simulated: the simulated clock's first reading (100 ns ticks);\n"
    "                           the same TICKS gives the same files (default: the real clock's reading)\n"
    "  --live [HOST:]PORT       a live page of the run in the browser at http://HOST:PORT/?token=...\n"
    "                           (HOST 127.0.0.1 unless given, PORT 0 for a free one): the charts as\n"
    "                           they fill, the traffic views, the summary, writes to output channels\n"
    "FILE may be - for standard output (the messages then go to standard error). Regular files are\n"
    "written under a temporary name and renamed when complete: a run that fails before it starts\n"
    "leaves none, and one stopped by a failed write keeps what was written whole. FIFOs and devices\n"
    "are written in place; with CSV, candump log or pcapng a reader gets what came at least every\n"
    "100 ms (qorhost acquire CONFIG --pcap - | tshark -i -).\n";

// The file this command takes is the CSV, not a configuration, which is why the configuration has
// an option of its own. Without it CCsvReader infers the layouts: a value of 16 bytes is taken as
// a CAN record, one of 72 as CAN FD, and the rate comes from the shortest time step of the
// channel. This is the reason the text calls the rates exact only with --config.
constexpr const char* kReport =
    "Usage: qorhost report [--config CONFIG] [--trace] CSV --out FILE.html\n"
    "\n"
    "Writes the HTML report of an earlier acquisition from its CSV (qorhost acquire --csv): a chart\n"
    "per channel on one zoomable time axis and the summary table. One self-contained page that any\n"
    "browser opens offline. Loads no plug-in.\n"
    "  --out FILE.html   the report to write\n"
    "  --config CONFIG   the configuration the acquisition ran: exact rates and record layouts; without\n"
    "                    it they are taken from the CSV itself (see docs/qorhost.md)\n";

// The file names shown follow CDescribeCommand::InterfacePath, and the first interface keeps the
// name as given. With --candump-names A,B the second file is therefore FILE.B.dbc. The remark on
// standard output reflects the check in Plan, which refuses "-" as soon as there are two DBCs,
// because one stream cannot hold both.
constexpr const char* kDescribe =
    "Usage: qorhost describe [--trace] CONFIG [--dbc FILE.dbc [--candump-names A,B,...]] [--wireshark DIR]\n"
    "\n"
    "Describes the frames that the active traffic channels of CONFIG can send, with their signals (the\n"
    "periodic counters and the events' draws), for the field's decoders. Loads no plug-in.\n"
    "  --dbc FILE.dbc    a DBC per bus interface of the candump log (each bus channel of each CAN or\n"
    "                    CAN FD channel): FILE.dbc for can0, FILE.can1.dbc for can1, ... (with a\n"
    "                    single interface, FILE may be - for standard output)\n"
    "  --candump-names A,B,...\n"
    "                    the interfaces' names, as acquire takes them: FILE.dbc for A, FILE.B.dbc for\n"
    "                    B, ...\n"
    "  --wireshark DIR   a Wireshark configuration profile in the folder DIR (made when missing) that\n"
    "                    decodes the same signals, FlexRay included, in the pcapng file of a run\n"
    "                    (copy it among your profiles and run tshark -C NAME; see docs/qorhost.md)\n";

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a command without a text. Help leaves the switch and gets the overview, as would a value
// outside the enumeration, so the result is never null.
const char* CHelpText::For(ECommand command) {
  switch (command) {
    case ECommand::New:
      return kNew;
    case ECommand::Detect:
      return kDetect;
    case ECommand::Init:
      return kInit;
    case ECommand::Reset:
      return kReset;
    case ECommand::Sync:
      return kSync;
    case ECommand::Show:
      return kShow;
    case ECommand::Acquire:
      return kAcquire;
    case ECommand::Report:
      return kReport;
    case ECommand::Describe:
      return kDescribe;
    case ECommand::Help:
      break;
  }
  return kOverview;
}

// The commands listed are those that load no plug-in, so offering them --module would be
// misleading. Anything not listed, Help included, gets the block with --module, which makes that
// the default for a newly added command. The conditional operator binds more loosely than the ||
// chain, so the whole chain is its condition.
const char* CHelpText::CommonOptions(ECommand command) {
  return command == ECommand::New || command == ECommand::Show || command == ECommand::Report ||
                 command == ECommand::Describe
             ? kCommonWithoutModule
             : kCommon;
}
