// The subcommands of qxpack, one entry point each; main.cpp dispatches.
// Each returns the process exit code: 0 on success, 1 on any failure, 2 for a
// wrong command line. Every command takes --help and --version.
#pragma once

int ListCommand(int argc, char** argv);     // qxpack list FILE
int TestCommand(int argc, char** argv);     // qxpack test FILE [--password-file F]
int ExtractCommand(int argc, char** argv);  // qxpack extract FILE DIR [--password-file F]
int CreateCommand(int argc, char** argv);   // qxpack create -o PACKAGE [options] PATH...

// qxpack test on `file` with `password` (null or empty: none given; asked on
// the terminal when the package needs one) and a spanning package's volumes
// in `volumeFolder` (null: beside it). Returns the exit code.
int TestPackage(const char* file, const char* volumeFolder, const char* password);

void PrintVersion();  // "qxpack VERSION" on stdout
