// RunExtraction: one attempt at extracting the package's archive, the one named
// by session.archivePath, with session.password, into the current working
// folder, reporting through `monitor`. Shows the "Extraction Error" box for
// every status the status table shows (all failures but an invalid key).
// Returns 0, StatusInvalidKey (-1975), or another negative status, shown.
#pragma once
#include <cstdint>

class ProgressMonitor;

int32_t RunExtraction(ProgressMonitor& monitor);
