// DiskSink: the entries written below the working folder. Each file is
// created with its folders (or under a temporary name when its name is
// empty), a directory entry makes its folder, and a closed file gets the
// entry's last-write time and attributes; a file decoded with a wrong key
// is deleted. Names are judged first, as every sink judges them.
#include <cstring>

#include "archive/dos_time.h"
#include "archive/entry_list.h"
#include "archive/entry_sink.h"
#include "archive/file_storage.h"
#include "platform/text.h"

namespace {

constexpr size_t OwnNameRoom = 3 * 255 + 1;  // a file name of 255 UTF-16 units in UTF-8

// True unless the file system knows the existing `path` by another name:
// a short alias of a longer name, or a spelling the system folds to it.
bool KnownByItsOwnName(const char* path) {
  size_t length = strlen(path);
  size_t start = length;
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
  size_t leafLength = length - start;
  char own[OwnNameRoom];
  if (Sys().OwnName(path, own, sizeof own) != ErrNone) return true;
  size_t ownLength = strlen(own);
  if (ownLength == leafLength && memcmp(own, path + start, leafLength) == 0) return true;
  // The same name in other letter cases is the name itself.
  size_t room = FoldedRoom(leafLength);
  char* folded = static_cast<char*>(Sys().Allocate(room + FoldedRoom(ownLength)));
  if (!folded) return false;
  size_t a = FoldName(path + start, leafLength, folded);
  size_t b = FoldName(own, ownLength, folded + room);
  bool same = a == b && memcmp(folded, folded + room, a) == 0;
  Sys().Free(folded);
  return same;
}

}  // namespace

bool DiskSink::ClearProtection(const char* path) {
  uint32_t attributes = 0;
  if (Sys().GetAttributes(path, &attributes) != 0) return false;
  if ((attributes & AttrDirectory) || !(attributes & (AttrReadOnly | AttrHidden | AttrSystem))) return false;
  return Sys().SetAttributes(path, AttrNormal) == 0;
}

// Writing one entry: the name gate and the claim, then the create with its
// folder making, the temporary name for an empty name and the folder of a
// directory entry. True when the entry's data is to be decoded (its status
// is still 0).
bool DiskSink::Open(const ALEntry& entry, FileStorage& output) {
  if (!ClaimName(entry, output)) return false;
  if (entry.directory) {
    MakeDirectory(output);
    return false;
  }
  if (output.Name()[0] == '\0') {
    CreateTemporary(output);
    return output.status.code == 0;
  }
  return CreateFile(output);
}

// Files are written under their own names here. In the installer's fresh
// folder a temporary name and a rename per file (as StagingSink does for an
// existing folder) would buy nothing: any failure removes the whole folder
// and the tool starts only after a run that passed; under Wine the existence
// check and the rename more than doubled the cost of a small file (1.3-3.0
// ms direct, 5.3-6.3 ms staged, 64-bit and 32-bit).
bool DiskSink::CreateFile(FileStorage& output) {
  const char* name = output.Name();
  if (folder != WorkingFolder::Existing && output.CreateNew() == ErrExists) {
    // In a fresh folder only the run before an invalid key can have made a
    // file of this very name; anything else there is an earlier entry's.
    if (folder != WorkingFolder::FreshAgain || !KnownByItsOwnName(name)) {
      output.status.Fail(TextNameClash);
      return false;
    }
  } else if (folder != WorkingFolder::Existing) {
    return output.status.code == 0;
  }
  if (output.Create() < 0 && output.lastError == ErrAccess && ClearProtection(output.Name())) {
    // A read-only, hidden or system file of this name can only have come from
    // an earlier run into this same fresh folder (the run before an invalid
    // key), and Windows refuses to create over any of them: take the marks
    // off and create once more, so the right password can still install.
    output.status.Clear();
    output.Create();
  }
  return output.status.code == 0;
}

// Archives list a folder before what it holds, so its parents are there
// already: the folder itself is made first, with one call, and its parents
// only when that call finds them missing. A folder that is not there in the
// end, whatever stopped it, fails its entry as a file that cannot be made
// does. In a fresh folder an existing folder is one an earlier entry made
// (or the run before an invalid key), unless the system knows it by another
// name: then it is an earlier entry's folder under an alias, a clash.
void DiskSink::MakeDirectory(FileStorage& output) {
  size_t length = strlen(output.Name());
  char* path = static_cast<char*>(Sys().Allocate(length + 1));
  if (!path) {
    output.status.Fail(TextCreateFailure, output.Name(), ErrNoMemory);
    return;
  }
  memcpy(path, output.Name(), length + 1);
  while (length > 1 && (path[length - 1] == '/' || path[length - 1] == '\\')) path[--length] = '\0';
  int err = Sys().MakeFolder(path);
  bool made = err == ErrNone;
  if (made) FolderMade(path);
  if (!made && err != ErrExists) {
    output.MakeFolders(true, TellFolderMade, this);
    err = output.lastError;
  }
  bool existed = err == ErrExists;
  uint32_t attributes = 0;
  bool present = made || (Sys().GetAttributes(path, &attributes) == 0 && (attributes & AttrDirectory) &&
                          !(attributes & AttrReparsePoint));  // a link leads to a folder elsewhere
  bool alias = present && existed && folder != WorkingFolder::Existing && !KnownByItsOwnName(path);
  Sys().Free(path);
  if (alias || (!present && existed && folder != WorkingFolder::Existing)) {
    output.status.Fail(TextNameClash);  // an alias of a folder, or of a file, of an earlier entry
  } else if (!present) {
    output.status.Fail(TextCreateFailure, output.Name(), err ? err : ErrNotFound);
  }
}

void DiskSink::CreateTemporary(FileStorage& output) {
  char name[TemporaryNameRoom];
  for (int32_t number = 0; number < TemporaryNames; ++number) {
    TemporaryName(name, number);
    if (!output.Rename(name, static_cast<int32_t>(strlen(name)))) {
      output.status.Fail(TextTempCreateFailure, name, ErrNoMemory);
      output.Rename("", 0);  // the name tried before is not the entry's
      return;
    }
    // A name an earlier entry of this run took (even one whose file could
    // not be made) is passed over, and the name chosen is claimed in turn.
    if (TemporaryTaken(name)) continue;
    int err = output.TryCreate(true);
    if (err == 0) {
      TakeTemporary(name);
      return;
    }
    if (output.status.code < 0) break;  // no buffer
    if (err == ErrExists || err == ErrAccess) continue;
    output.status.Fail(TextTempCreateFailure, name, err);
    output.Rename("", 0);
    return;
  }
  output.status.Fail(TextTempExhausted, name);
  output.Rename("", 0);
}

// Closing an output file (CloseFile): buffered bytes out, the last-write time
// in UTC from the entry's local DOS time and the bias now in force, then the
// attributes. The attributes go through the open file where the platform can
// (one lookup of the name less per file), else by name once the file is
// closed; either way they are the last thing set. A traditionally encrypted entry that
// failed its checks is taken for a wrong key and deleted, as its CRC failure
// always was: its one check byte cannot tell a wrong key from damage; so is
// an AES entry whose verification value differs (it holds nothing yet).
void DiskSink::Close(const ALEntry& entry, FileStorage& output, DataVerdict verdict) {
  if (output.IsOpen()) CloseFile(entry, output);
  if (verdict == DataVerdict::WrongKey) {
    Sys().SetAttributes(output.Name(), AttrNormal);
    Sys().Remove(output.Name());
  }
}

void DiskSink::CloseFile(const ALEntry& entry, FileStorage& output) {
  output.Flush();
  uint16_t date = entry.dosDate;
  uint16_t time = entry.dosTime;
  ShiftDosTime(date, time, Sys().TimeZoneBias());
  output.SetTime(date, time);
  uint32_t attributes = entry.attributes;
  if (attributes == 0) attributes = AttrNormal;
  bool set = output.SetOpenAttributes(attributes) == 0;  // every byte is flushed already
  output.Close();
  if (!set) Sys().SetAttributes(output.DiskName(), attributes);
}
