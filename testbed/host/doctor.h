// pnxhost doctor: checks, in the order the library needs them, everything the
// monitoring of one printer depends on, and says for each item "ok", "warn"
// (works, but not fully) or "FAIL" (blocks monitoring) with what to do.
//
//   pnxhost doctor --printer NAME [--driver NAME] [--port PORT] [--model ID]
//                  [--dat FILE] [--res FILE]
//   pnxhost doctor --driver NAME --model ID [--port PORT] [--dat FILE] [--res FILE]
//   either with [--host-dir DIR]: the communication library is looked for as
//   the library does from a host program in DIR (DIR is the host program's
//   folder of the library's order), not from the doctor's own folder
//
// With a printer, the driver and the port default to the spooler's and the
// model to the only model of the Profile key. Without a printer the
// communication items ask by port when one is given and are skipped otherwise.
// The checks use the library's own code (linked, not loaded): its paths, its
// language choice, its STATUS-line parser, its channel rules and its
// binding of the communication library.
#pragma once

namespace host {

// Runs the checks for the options after argv[1] ("doctor"); 0 when nothing
// blocks monitoring, 1 otherwise, 2 for bad options.
int Doctor(int argc, char** argv);

}  // namespace host
