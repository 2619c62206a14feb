// AssembleVolumes: copies the archive of a multi-volume package into the
// assembled file in session.tempFolder, asking for continuation volumes while
// archive bytes are still missing, and points session.archivePath at it (or
// empties it after a rejected volume).
#pragma once
#include <cstdint>

constexpr char AssembledFileName[] = "~VLTMP~.ZZZ";
constexpr char VolumePathFormat[] = "%c:\\QXSetup.%03d";

// `packageEnd` is the file position where the package's archive bytes end
// (a signed package's certificate table follows them); by default its end.
void AssembleVolumes(int32_t length, int64_t packageEnd = INT64_MAX);
