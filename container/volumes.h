// AssembleVolumes: copies the archive of a multi-volume package into the
// assembled file in session.tempFolder, asking for continuation volumes while
// archive bytes are still missing, and points session.archivePath at it (or
// empties it after a rejected volume). RemoveAssembledFile deletes that file
// once the archive has been extracted from it.
#pragma once
#include <cstdint>

#include "archive/name_gate.h"  // AssembledFileName: an entry may not take its name

constexpr char VolumePathFormat[] = "%c:\\QXSetup.%03d";

// Where continuation volumes come from when not from the installer's own
// drive: a reader of a whole set in one folder names each volume's path and
// no disk is asked for.
struct VolumeSource {
  // Writes volume `number`'s path into `path` (room for `size` bytes);
  // false when it does not fit.
  bool (*volumePath)(char* path, int size, int32_t number, void* context);
  void* context;
};

// `packageEnd` is the file position where the package's archive bytes end
// (a signed package's certificate table follows them); by default its end.
// `source` null: the volumes are "%c:\QXSetup.%03d" on the drive of
// archivePath, each asked for with "Insert disk #N".
void AssembleVolumes(int32_t length, int64_t packageEnd = INT64_MAX, const VolumeSource* source = nullptr);

// When session.archivePath names the assembled file in session.tempFolder,
// deletes it and empties archivePath, so that the folder handed to the tool
// holds the package's entries and nothing else. Any other path is left alone.
void RemoveAssembledFile();
