// EntrySink: where the ZIP reader hands each entry it decodes. The reader
// walks the directory, positions the data, decrypts, decodes and checks; a
// sink decides what becomes of the bytes. DiskSink writes them below the
// working folder (the installer and qxpack extract); CheckSink drops them
// (qxpack test). Both judge every name the same way, through the name gate
// and one clash set, so a clash found by one is found by the other.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/name_fold.h"

struct ALEntry;
class EntryList;
class FileStorage;

// The folder a run writes into. An existing one may hold files and folders
// already: files are written over, folders used as they are. A fresh one
// was made empty for this run (the installer's temporary folder), so every
// name the run writes is new: a name that exists already is another
// spelling of an earlier entry's file or folder that no table foresaw (a
// short 8.3 alias, a letter the system folds and the name rules do not),
// and is refused as the clash it is. Again: the same fresh folder once
// more, after an invalid key; the files of the run before are written over
// under their own names, an alias still clashes.
enum class WorkingFolder { Existing, Fresh, FreshAgain };

// What the data checks made of one decoded entry: every check passed; the
// data is damaged (or cut short, or its authentication code differs); or
// the password is wrong for it.
enum class DataVerdict { Passed, Damaged, WrongKey };

// An entry with an empty name is written under "~al~000.tmp" to
// "~al~999.tmp" in the working folder: the first free one.
constexpr int32_t TemporaryNames = 1000;
constexpr size_t TemporaryNameRoom = 16;
void TemporaryName(char* room, int32_t number);  // room: TemporaryNameRoom bytes

class EntrySink {
 public:
  virtual ~EntrySink() = default;

  // Makes the place of `entry`'s bytes in `output`, a storage named as the
  // entry. True when its data is to be decoded into `output` (then open,
  // its status 0); false when the entry failed (its status in `output`) or
  // has no data to decode (a folder).
  virtual bool Open(const ALEntry& entry, FileStorage& output) = 0;
  // Ends `output` once its data is decoded, or could not be (`output` is
  // then closed already): what stays of it follows `verdict`. The entry's
  // status from the checks is set after this call.
  virtual void Close(const ALEntry& entry, FileStorage& output, DataVerdict verdict) = 0;
  // After the last entry, with the run's status.
  virtual void Finish(int32_t status) { (void)status; }

  // Judges every marked entry's name before anything is written, exactly as
  // Open claims them one by one: each refused entry keeps its failure in
  // `list`. True when every name passed; false too when the set could not
  // grow (outOfMemory). Called once, before the first Open; once the names
  // passed, Open claims nothing anew but what an empty name's file adds
  // (see ClaimName).
  bool JudgeNames(EntryList& list);

  // Set when the clash set could not grow: the run stops at this entry.
  bool outOfMemory = false;

  EntrySink() = default;
  EntrySink(const EntrySink&) = delete;
  EntrySink& operator=(const EntrySink&) = delete;

 protected:
  // The name gate, then the claim of the entry's name in the clash set.
  // True when the entry may go on; false with its status in `output`.
  //
  // After JudgeNames passed, every name given here passed the gate and its
  // claim with every other name already: entries are opened in the same
  // order, some of them never (a run stops early), and no subset of names
  // that never clash clashes. What an opened name can still meet is the
  // temporary file of an empty name, which Open may place under another
  // number than judging did (the number judged was taken on the disk).
  // Temporary names are never in the set: judging and then Open each keep,
  // per temporary name, whether an entry's name reached it first (it is
  // taken) or an empty name's file took it (a later name that reaches it
  // clashes).
  bool ClaimName(const ALEntry& entry, FileStorage& output);
  // The same for `name` in `set`: 0, or the status text it is refused with
  // (TextUnsafeName, TextNameClash; -1 when the set could not grow).
  // `kept`: the name's reference in the set's arena, 0 for none.
  static int JudgeName(WindowsNames& set, const ALEntry& entry, const char* name, uint32_t kept);
  // The first temporary name no entry took, in `name` (TemporaryNameRoom
  // bytes); false when all are taken (`name` the last tried).
  bool FreeTemporary(char* name);
  // The temporary name an entry with an empty name is written under in a
  // fresh folder: the first one no entry took, given to `output` and
  // claimed. False with the output's status set when none is left.
  bool ClaimTemporary(FileStorage& output);
  // True when an entry took the temporary name `name` (TemporaryName's
  // spelling) already; TakeTemporary claims it for an empty name's file.
  bool TemporaryTaken(const char* name);
  void TakeTemporary(const char* name);

 private:
  WindowsNames names;  // the files and folders the entries land on
  bool judged = false;  // JudgeNames passed: Open tracks the temporary names only
  // What became of each temporary name "~al~n.tmp", while judging and then
  // anew at open: the set holds no temporary name.
  enum : uint8_t { TemporaryFree, TemporaryByName, TemporaryByFile };
  uint8_t temporaries[TemporaryNames] = {};
  // The state of the temporary name the first component of `name` is, or null.
  uint8_t* OpenedTemporary(const char* name);
  // The claim of `name` in the set (`inSet`, its reference there `kept`) and
  // among the temporary names: 0, or the text it is refused with.
  int Claim(const ALEntry& entry, const char* name, uint32_t kept, bool inSet);
};

// Writes every entry below the current working folder: its folders, the
// file under its own name (or a temporary name for an empty name), its
// last-write time and attributes; a file whose key was wrong is deleted.
class DiskSink : public EntrySink {
 public:
  explicit DiskSink(WorkingFolder folder) : folder(folder) {}
  bool Open(const ALEntry& entry, FileStorage& output) override;
  void Close(const ALEntry& entry, FileStorage& output, DataVerdict verdict) override;

 protected:
  // Told of every folder the sink itself makes.
  virtual void FolderMade(const char* path) { (void)path; }
  static void TellFolderMade(const char* path, void* sink) { static_cast<DiskSink*>(sink)->FolderMade(path); }
  // True when a read-only, hidden or system mark was taken off the file.
  static bool ClearProtection(const char* path);
  // Buffered bytes out, the entry's time and attributes set, the file closed.
  static void CloseFile(const ALEntry& entry, FileStorage& output);
  void CreateTemporary(FileStorage& output);
  void MakeDirectory(FileStorage& output);

 private:
  bool CreateFile(FileStorage& output);

  WorkingFolder folder;
};

// The sink of qxpack extract: writes into an existing folder as DiskSink
// does, but each file under a temporary name in its own folder, which it
// gets only once every check of it passed, so a failed entry leaves
// nothing. A run that ends with a wrong password takes away what it added:
// the new files and, when empty, the folders it made. What stays is listed
// by Written().
class StagingSink final : public DiskSink {
 public:
  StagingSink() : DiskSink(WorkingFolder::Existing) {}
  ~StagingSink() override;
  bool Open(const ALEntry& entry, FileStorage& output) override;
  void Close(const ALEntry& entry, FileStorage& output, DataVerdict verdict) override;
  void Finish(int32_t status) override;

  // What the run put in place, newest first: files (each entry's, under its
  // own name) and the folders it made.
  struct Made {
    Made* next;
    bool folder;
    bool replaced;  // a file of that name was there before
    char path[1];   // terminated, as long as it needs
  };
  const Made* Written() const { return made; }

 protected:
  void FolderMade(const char* path) override { Note(path, true, false); }

 private:
  bool CreateStaged(FileStorage& output);
  void Note(const char* path, bool folder, bool replaced);
  void Discard(FileStorage& output);

  Made* made = nullptr;
};

// Decodes and checks every entry, writing nothing; names are claimed as the
// installer claims them in its fresh folder.
class CheckSink final : public EntrySink {
 public:
  bool Open(const ALEntry& entry, FileStorage& output) override;
  void Close(const ALEntry& entry, FileStorage& output, DataVerdict verdict) override;
};
