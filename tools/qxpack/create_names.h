// Stored-name rules for qxpack create: the names the installer's extraction
// accepts and can write on Windows, checked before anything is packed, and
// the comparison that finds two names landing on the same Windows file.
#pragma once
#include <string>

constexpr size_t MaxStoredNameLength = 32767;  // the reader takes name lengths as signed 16-bit

// Returns null when `name` (a stored name, "/"-separated, a folder ending in
// "/") may go into a package, else a short reason to show with the name.
const char* StoredNameProblem(const std::string& name);

// The name as Windows compares file names (FoldName: letters upper-cased by
// Windows' table, a folder's trailing "/" dropped), for finding entries that
// would overwrite each other on extraction.
std::string FoldedName(const std::string& name);
