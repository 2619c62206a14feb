// AssembleVolumes: copies the archive of a multi-volume package into the
// assembled file in session.tempFolder, asking for continuation volumes while
// archive bytes are still missing, and points session.archivePath at it (or
// empties it after a rejected volume).
#pragma once
#include <cstdint>

#include "archive/name_gate.h"  // AssembledFileName: an entry may not take its name

constexpr char VolumePathFormat[] = "%c:\\QXSetup.%03d";

void AssembleVolumes(int32_t length);
