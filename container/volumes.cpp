// AssembleVolumes: copies the flag byte, the length field and the archive of a
// multi-volume package into "~VLTMP~.ZZZ" in session.tempFolder, then the data
// of each continuation volume the user inserts, until the whole archive is in.
// Relies on FileStorage for every file and on the platform seam for the boxes.
#include "container/volumes.h"

#include <cstring>

#include "session/session_state.h"
#include "archive/file_storage.h"
#include "container/package_layout.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/texts.h"

namespace {


// Bytes of the container header that precede the archive in the assembled file:
// the flag byte and the 32-bit length field.
constexpr int32_t CopiedHeaderBytes = ContainerHeaderSize - ContainerSignatureSize;

// Copies `input` from its current position to its end, or until `end` (a file
// position) is reached, into `output`, counting every byte off `remaining`. A
// source that holds more than is still missing is copied whole all the same:
// the count only decides whether to ask for another volume afterwards.
void CopyToEnd(FileStorage& input, FileStorage& output, int64_t& remaining, int64_t end = INT64_MAX) {
  for (int byte = input.Tell() < end ? input.ReadByte() : -1; byte >= 0;
       byte = input.Tell() < end ? input.ReadByte() : -1) {
    output.WriteByte(byte);
    --remaining;
  }
}

// Format notes: a continuation volume starts with the five signature bytes
// "VLSFX" and one volume number byte, which is signed, so numbers from 128 up
// never match a counter. A missing or short volume fails here: its reads
// return negative values, which are no header bytes.
bool VolumeHeaderMatches(FileStorage& volume, int32_t expectedNumber) {
  for (int32_t i = 0; i < ContainerSignatureSize; ++i) {
    int byte = volume.ReadByte();
    if (byte < 0 || byte != static_cast<unsigned char>(ContainerSignature[i])) return false;
  }
  int numberByte = volume.ReadByte();
  if (numberByte < 0) return false;
  int8_t number = static_cast<int8_t>(static_cast<uint8_t>(numberByte));
  return number == expectedNumber;
}

}  // namespace

void AssembleVolumes(int32_t length, int64_t packageEnd, const VolumeSource* source) {
  // The header's length field is an unsigned byte count held in a signed
  // value; the count starts with the two header fields that are copied first.
  int64_t remaining = static_cast<uint32_t>(length) + int64_t{CopiedHeaderBytes};
  const char drive = session.archivePath[0];  // the program's drive letter, if any
  int32_t volumeNumber = 1;                   // the package file is volume 1

  char assembledPath[PathRoom];  // tempFolder + AssembledFileName
  BoundedCopy(assembledPath, sizeof assembledPath, session.tempFolder);
  if (BoundedAppend(assembledPath, sizeof assembledPath, AssembledFileName) >= sizeof assembledPath ||
      Utf16Units(assembledPath) > PathChars) {
    // The assembled file's path would not fit archivePath: nothing is created
    // and no extraction runs.
    session.archivePath[0] = '\0';
    Sys().ShowMessage(NoTempFolderText, ErrorCaption);
    return;
  }

  FileStorage output(assembledPath);
  output.Create();  // a failure shows later, when the extraction finds no archive
  {
    // The package file a second time; the run's own package storage stays open.
    FileStorage package(session.archivePath);
    package.Open();
    package.FillBuffer(StubSize + ContainerSignatureSize);  // start at the flag byte
    BoundedCopy(session.archivePath, sizeof session.archivePath, assembledPath);
    CopyToEnd(package, output, remaining, packageEnd);  // a signed package's table stays behind
  }

  while (remaining > 0) {
    ++volumeNumber;
    char volumePath[PathRoom];
    if (source) {
      // A path that does not fit names no volume: the header test fails.
      if (!source->volumePath(volumePath, sizeof volumePath, volumeNumber, source->context)) {
        volumePath[0] = '\0';
      }
    } else {
      char prompt[32];  // "Insert disk #" and a 32-bit number
      BoundedFormat(prompt, sizeof prompt, InsertDiskFormat, volumeNumber);
      Sys().ShowMessage(prompt, InsertDiskCaption);
      BoundedFormat(volumePath, sizeof volumePath, VolumePathFormat, drive, volumeNumber);
    }
    FileStorage volume(volumePath);
    volume.Open();  // a missing volume fails the header test below
    if (!VolumeHeaderMatches(volume, volumeNumber)) {
      Sys().ShowMessage(InvalidDiskText, nullptr);
      session.archivePath[0] = '\0';
      break;
    }
    CopyToEnd(volume, output, remaining);
  }
  output.Close();
}

void RemoveAssembledFile() {
  char assembledPath[PathRoom];
  BoundedCopy(assembledPath, sizeof assembledPath, session.tempFolder);
  if (session.tempFolder[0] == '\0' ||
      BoundedAppend(assembledPath, sizeof assembledPath, AssembledFileName) >= sizeof assembledPath ||
      std::strcmp(assembledPath, session.archivePath) != 0)
    return;
  Sys().Remove(assembledPath);
  session.archivePath[0] = '\0';
}
