// The clash judging of the entry sinks against a plain model of it: every
// name judged in one set before anything is written, then the names of the
// entries that are opened claimed again, one by one, in a second set, with
// the temporary files of empty names placed at open by what the disk holds.
// Random and hand-picked name lists must get the same refusals, the same
// clashes at open and the same temporary numbers from both.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/entry_list.h"
#include "archive/entry_sink.h"
#include "archive/file_storage.h"
#include "archive/name_gate.h"
#include "archive/progress_monitor.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"

namespace {

char textLine, progressBar;

struct Named {
  std::string name;
  bool directory;
  bool opened;  // the entry reaches Open (a run may stop before it)
};

// What a list of names comes to: the refused entries when judging refuses
// any (nothing is opened then), else for each opened entry -1 when its claim
// clashes, its temporary number for an empty name, 0 otherwise.
struct Outcome {
  std::vector<bool> refused;
  std::vector<int> opened;
  bool operator==(const Outcome& o) const { return refused == o.refused && opened == o.opened; }
};

std::string Shown(const std::vector<Named>& names, const std::vector<bool>& taken) {
  std::string out;
  for (const Named& n : names) out += "'" + n.name + "'" + (n.directory ? "D" : "") + (n.opened ? "" : "-") + " ";
  out += "disk:";
  for (size_t i = 0; i < taken.size(); ++i) out += taken[i] ? " " + std::to_string(i) : "";
  return out;
}

std::string Show(const Outcome& o) {
  std::string out = "refused";
  for (bool r : o.refused) out += r ? " 1" : " 0";
  out += " / opened";
  for (int v : o.opened) out += " " + std::to_string(v);
  return out;
}

std::string Temporary(int number) {
  char room[TemporaryNameRoom];
  TemporaryName(room, number);
  return room;
}

// The set as plainly as it goes: every folded path prefix of every claim,
// a folder or not.
class ModelSet {
 public:
  // 0 claimed, 1 clash.
  int Claim(const std::string& name, bool folder) {
    std::string folded(FoldedRoom(name.size()), '\0');
    folded.resize(FoldName(name.data(), name.size(), &folded[0]));
    if (folded.empty()) return 0;
    for (size_t end = 0;; ++end) {
      end = folded.find('/', end);
      bool whole = end == std::string::npos;
      std::string prefix = folded.substr(0, whole ? folded.size() : end);
      bool asFolder = !whole || folder;
      auto found = nodes.find(prefix);
      if (found == nodes.end()) {
        nodes[prefix] = asFolder;
      } else if (!found->second || !asFolder) {
        return 1;
      }
      if (whole) return 0;
    }
  }
  bool Holds(const std::string& name) {
    std::string folded(FoldedRoom(name.size()), '\0');
    folded.resize(FoldName(name.data(), name.size(), &folded[0]));
    return nodes.count(folded) != 0;
  }

 private:
  std::map<std::string, bool> nodes;
};

bool Unsafe(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return !IsSafeStoredName(name.data(), name.size());
}

bool FolderName(const Named& n) {
  return n.directory || (!n.name.empty() && (n.name.back() == '/' || n.name.back() == '\\'));
}

Outcome Model(const std::vector<Named>& names, const std::vector<bool>& taken) {
  Outcome out;
  ModelSet judged;
  bool passed = true;
  for (const Named& n : names) {
    bool refused = Unsafe(n.name) || (!n.name.empty() && judged.Claim(n.name, FolderName(n)) != 0);
    if (!refused && n.name.empty() && !n.directory) {
      for (int number = 0; number < TemporaryNames; ++number) {
        if (judged.Holds(Temporary(number))) continue;
        judged.Claim(Temporary(number), false);
        break;
      }
    }
    out.refused.push_back(refused);
    passed = passed && !refused;
  }
  if (!passed) return out;
  ModelSet opened;
  for (const Named& n : names) {
    if (!n.opened) continue;
    if (!n.name.empty()) {
      out.opened.push_back(opened.Claim(n.name, FolderName(n)) ? -1 : 0);
      continue;
    }
    int chosen = 0;
    if (!n.directory) {
      for (int number = 0; number < TemporaryNames; ++number) {
        if (opened.Holds(Temporary(number)) || (number < static_cast<int>(taken.size()) && taken[number])) continue;
        opened.Claim(Temporary(number), false);
        chosen = number;
        break;
      }
    }
    out.opened.push_back(chosen);
  }
  return out;
}

// The sinks' claims at open, as a DiskSink in a fresh folder makes them: the
// entry's name, or for an empty name the first temporary name that neither
// an entry took nor the disk holds.
class ClaimingSink final : public EntrySink {
 public:
  bool Open(const ALEntry&, FileStorage&) override { return false; }
  void Close(const ALEntry&, FileStorage&, DataVerdict) override {}

  int OpenClaim(const ALEntry& entry, const char* name, const std::vector<bool>& taken) {
    FileStorage output(name, StorageBufferSize, 3);
    if (!ClaimName(entry, output)) return -1;
    if (name[0] != '\0' || entry.directory) return 0;
    for (int number = 0; number < TemporaryNames; ++number) {
      std::string name = Temporary(number);
      if (TemporaryTaken(name.c_str()) || (number < static_cast<int>(taken.size()) && taken[number])) continue;
      TakeTemporary(name.c_str());
      return number;
    }
    return -2;
  }
};

Outcome Sink(const std::vector<Named>& names, const std::vector<bool>& taken) {
  ProgressMonitor monitor{MonitorInstaller, &textLine, NumbersAsPercent, &progressBar, BarSetPosition};
  EngineSet engines;
  EntryList list(monitor, engines);
  for (const Named& n : names) {
    ALEntry* entry = list.Append();
    char* room = list.NameRoom(n.name.size(), &entry->nameRef);
    memcpy(room, n.name.c_str(), n.name.size() + 1);
    entry->marked = true;
    entry->directory = FolderName(n);
    for (char c : n.name) entry->unsafeBytes = entry->unsafeBytes || static_cast<unsigned char>(c) < 0x20;
  }
  ClaimingSink sink;
  Outcome out;
  bool passed = sink.JudgeNames(list);
  for (int32_t i = 0; i < list.Count(); ++i) out.refused.push_back(list[i].statusCode != 0);
  EXPECT_FALSE(sink.outOfMemory);
  if (!passed) return out;
  for (size_t i = 0; i < names.size(); ++i) {
    int32_t at = static_cast<int32_t>(i);
    if (names[i].opened) out.opened.push_back(sink.OpenClaim(list[at], list.Name(at), taken));
  }
  return out;
}

void Compare(const std::vector<Named>& names, const std::vector<bool>& taken) {
  // A folder entry's name need not end in a separator: the model takes the
  // flag as the reader sets it.
  Outcome model = Model(names, taken);
  Outcome sink = Sink(names, taken);
  EXPECT_TRUE(model == sink) << Shown(names, taken) << "\n model " << Show(model) << "\n sink  " << Show(sink);
}

// The sinks spot a temporary name in any spelling by its ASCII letters
// alone: no letter beyond ASCII, in UTF-8 or as a byte of code page 1252,
// may fold into ASCII.
TEST(NameClaims, NoLetterBeyondAsciiFoldsIntoAscii) {
  auto folded = [](const std::string& letter) {
    std::string out(FoldedRoom(letter.size()), '\0');
    out.resize(FoldName(letter.data(), letter.size(), &out[0]));
    return out;
  };
  for (uint32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string letter;
    if (c < 0x800) {
      letter = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      letter = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    }
    for (char b : folded(letter)) ASSERT_GE(static_cast<unsigned char>(b), 0x80u) << "U+" << std::hex << c;
  }
  for (int c = 0x80; c <= 0xFF; ++c) {
    for (char b : folded(std::string(1, static_cast<char>(c)))) ASSERT_GE(static_cast<unsigned char>(b), 0x80u) << c;
  }
}

TEST(NameClaims, HandPickedListsAsTheModelJudgesThem) {
  FakePlatform fake;
  struct Case {
    std::vector<Named> names;
    std::vector<bool> taken;
  } cases[] = {
      // The judged temporary number is taken on the disk: the empty name's
      // file gets the next, and an entry of that name clashes at open.
      {{{"", false, true}, {"~al~001.tmp", false, true}}, {true}},
      {{{"", false, true}, {"./~AL~001.TMP/x", false, true}}, {true}},
      {{{"", false, true}, {"~al~001.tmp", false, true}}, {}},
      // An entry that is never opened leaves its folder to an empty name's file.
      {{{"~al~000.tmp/x", false, false}, {"", false, true}, {"~al~000.tmp/y", false, true}}, {}},
      {{{"~al~000.tmp/x", false, true}, {"", false, true}, {"~al~000.tmp/y", false, true}}, {}},
      {{{"~Al~000.Tmp", false, false}, {"", false, true}, {"", false, true}}, {false, true}},
      // Clashes judging refuses: case, separators, "." components, folders.
      {{{"Docs\\A.txt", false, true}, {"docs/./a.TXT", false, true}}, {}},
      {{{"docs", false, true}, {"DOCS/", true, true}}, {}},
      {{{"docs/", true, true}, {"docs/a", false, true}, {"Docs", true, true}}, {}},
      {{{"\xC3\xA9t\xC3\xA9", false, true}, {"\xC3\x89T\xC3\x89", false, true}}, {}},
      {{{"", false, true}, {"~al~000.tmp", false, true}}, {}},
      {{{"~al~000.tmp", false, true}, {"", false, true}, {"~al~001.tmp", false, true}}, {}},
      {{{"..", false, true}, {"a", false, true}}, {}},
      {{{"a\x01", false, true}, {"a", false, true}}, {}},
      {{{"", true, true}, {"", false, true}}, {true, true}},
  };
  for (const Case& c : cases) Compare(c.names, c.taken);
}

TEST(NameClaims, RandomListsAsTheModelJudgesThem) {
  FakePlatform fake;
  const char* pieces[] = {"~al~000.tmp", "~AL~001.TMP", "~al~002.tmp", "~Al~000.Tmp", "a",         "A",
                          "b",           ".",           "",            "\xC3\xA9",    "\xC3\x89", "\xE9",
                          "x.txt",       "X.TXT",       "..",          "~al~00.tmp",  "~al~0001.tmp", "~al~00a.tmp",
                          "~al~000.tmpx", "\xC4\xB1"};
  std::mt19937 random(29);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int judgedPassed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<Named> names;
    int count = 1 + below(6);
    for (int i = 0; i < count; ++i) {
      std::string name;
      int parts = below(4);
      for (int p = 0; p < parts; ++p) {
        if (p > 0) name += below(2) ? "/" : "\\";
        name += pieces[below(sizeof pieces / sizeof pieces[0])];
      }
      if (!name.empty() && below(4) == 0) name += "/";
      names.push_back({name, below(8) == 0, below(6) != 0});
    }
    std::vector<bool> taken;
    for (int i = 0; i < 3; ++i) taken.push_back(below(3) == 0);
    Outcome model = Model(names, taken);
    judgedPassed += static_cast<int>(!model.opened.empty());
    Compare(names, taken);
    if (HasFailure()) break;
  }
  EXPECT_GT(judgedPassed, 400);  // the lists reach the claims at open often enough
}

}  // namespace
