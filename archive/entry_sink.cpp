// The name judging both sinks share: the stored-name gate, the clash set,
// and the temporary name of an entry with an empty name.
#include "archive/entry_sink.h"

#include <cstring>

#include "archive/entry_list.h"
#include "archive/file_storage.h"
#include "archive/name_gate.h"
#include "platform/text.h"

void TemporaryName(char* room, int32_t number) {
  BoundedFormat(room, TemporaryNameRoom, "~al~%03d.tmp", static_cast<int>(number));
}

int EntrySink::JudgeName(WindowsNames& set, const ALEntry& entry, const char* name, uint32_t kept) {
  size_t length = strlen(name);
  if (entry.unsafeBytes || !IsSafeStoredName(name, length)) return TextUnsafeName;
  // Windows compares names without regard to case: an entry that lands on
  // the file of an earlier one, or on a folder another entry needs, would
  // silently take its place.
  if (length == 0) return 0;
  bool folder = entry.directory || name[length - 1] == '/' || name[length - 1] == '\\';
  switch (set.Claim(name, length, folder, kept)) {
    case WindowsNames::Claimed: return 0;
    case WindowsNames::Clash: return TextNameClash;
    case WindowsNames::NoMemory: break;
  }
  return -1;
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The number n when the first component Windows sees in `name` (neither
// empty nor ".") is the temporary name "~al~n.tmp" in any spelling the
// system folds to it, else -1. Only ASCII letters have ASCII capitals, so
// that spelling is the name's in ASCII, in any letter case.
int32_t TemporaryOf(const char* name) {
  const char* p = name;
  while (IsSeparator(*p) || (*p == '.' && (IsSeparator(p[1]) || p[1] == '\0'))) ++p;
  static const char Pattern[] = "~AL~###.TMP";
  int32_t number = 0;
  for (int i = 0; i < 11; ++i) {
    char c = p[i] >= 'a' && p[i] <= 'z' ? static_cast<char>(p[i] - 0x20) : p[i];
    if (Pattern[i] != '#' && c != Pattern[i]) return -1;
    if (Pattern[i] == '#' && (c < '0' || c > '9')) return -1;
    if (Pattern[i] == '#') number = number * 10 + (c - '0');
  }
  return p[11] == '\0' || IsSeparator(p[11]) ? number : -1;
}

}  // namespace

uint8_t* EntrySink::OpenedTemporary(const char* name) {
  int32_t number = TemporaryOf(name);
  return number < 0 ? nullptr : &temporaries[number];
}

bool EntrySink::TemporaryTaken(const char* name) {
  uint8_t* state = OpenedTemporary(name);
  return state && *state != TemporaryFree;
}

void EntrySink::TakeTemporary(const char* name) {
  uint8_t* state = OpenedTemporary(name);
  if (state && *state == TemporaryFree) *state = TemporaryByFile;
}

bool EntrySink::FreeTemporary(char* name) {
  for (int32_t number = 0; number < TemporaryNames; ++number) {
    TemporaryName(name, number);
    if (!TemporaryTaken(name)) return true;
  }
  return false;
}

int EntrySink::Claim(const ALEntry& entry, const char* name, uint32_t kept, bool inSet) {
  int text = inSet ? JudgeName(names, entry, name, kept) : 0;
  // A name that reaches the working folder's temporary names takes one, or
  // meets an empty name's file.
  uint8_t* state = text == TextUnsafeName ? nullptr : OpenedTemporary(name);
  if (state && *state == TemporaryByFile) {
    if (text == 0) text = TextNameClash;
  } else if (state) {
    *state = TemporaryByName;
  }
  return text;
}

bool EntrySink::JudgeNames(EntryList& list) {
  // The set is sized once from the directory's count (without memory,
  // claims grow it as they need), and refers to the names where the list
  // keeps them.
  names.Reserve(static_cast<uint32_t>(list.Count()));
  bool kept = names.KeepTextsIn(list.Names());
  bool passed = true;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const ALEntry& entry = list[i];
    if (!entry.marked) continue;
    const char* name = list.Name(entry);
    int text = Claim(entry, name, kept ? entry.nameRef : 0, true);
    // An empty name's temporary name, taken in turn, so that a later entry
    // of that name clashes; a name that would find none fails when written.
    char temporary[TemporaryNameRoom];
    if (text == 0 && !entry.directory && name[0] == '\0' && FreeTemporary(temporary)) TakeTemporary(temporary);
    if (text < 0) {
      outOfMemory = true;
      return false;
    }
    if (text == 0) continue;
    ArchiveStatus refusal;
    refusal.Fail(text);
    list.NoteFailure(i, name, refusal);
    passed = false;
  }
  // Open takes the temporary names afresh, as the disk allows.
  memset(temporaries, 0, sizeof temporaries);
  judged = passed;
  return passed;
}

bool EntrySink::ClaimName(const ALEntry& entry, FileStorage& output) {
  // Once judged, the name passed the gate and every clash with the other
  // names; only a temporary file placed under another number can meet it.
  // A sink never judged claims every name in the set.
  int text = Claim(entry, output.Name(), 0, !judged);
  if (text < 0) outOfMemory = true;
  if (text > 0) output.status.Fail(text);
  return text == 0;
}

bool EntrySink::ClaimTemporary(FileStorage& output) {
  char name[TemporaryNameRoom];
  if (!FreeTemporary(name)) {
    output.status.Fail(TextTempExhausted, name);
    return false;
  }
  if (!output.Rename(name, static_cast<int32_t>(strlen(name)))) {
    output.status.Fail(TextTempCreateFailure, name, ErrNoMemory);
    output.Rename("", 0);
    return false;
  }
  TakeTemporary(name);
  return true;
}
