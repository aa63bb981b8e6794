#pragma once
// `kelvara show FILE` and `kelvara compare OLD NEW`: scans kept as exports in ncdu's format.

namespace kelvara::cli {

// `kelvara show FILE [--json]`; argv[0] is "show". Prints what `kelvara scan` prints for the tree the
// export holds. 0, 1 for a file that cannot be read as an export, 2 for bad usage.
int run_show_command(int argc, char** argv);

// `kelvara compare OLD NEW [--json]`; argv[0] is "compare". Each side is an export or a folder (scanned
// now). 0, 1 when a side cannot be read or scanned, 2 for bad usage, 130 when interrupted.
int run_compare_command(int argc, char** argv);

}  // namespace kelvara::cli
