// KeyPrefetch: the keys of an archive's next AES entries, derived on worker
// threads while the reader decodes and writes the entry at hand, so that
// PBKDF2 (nearly all of a small entry's time) leaves the reader's path.
//
// The reader's thread reads each next entry's salt through a file handle of
// its own (the reader's position and buffer stay as they are) and queues
// it; at most MaxAhead entries are queued or held ahead (memory is flat in
// the number of entries), and as many workers run as the system has
// processors, at most MaxWorkers. When the reader comes to an entry, Take
// gives its keys if a worker has derived them, waits for them
// if one is deriving them, and otherwise hands the entry back to the reader,
// which derives the keys itself as it always did: no key is derived twice,
// and the reader never waits for one that nobody is working on. Without a
// thread, a lock or memory, nothing is queued and every key is derived by
// the reader. Keys are derived only for the password the reader is using:
// another password stops the prefetch and drops every key derived ahead
// (the reader derives the rest itself). Key material is wiped when it is
// taken, dropped, and when the prefetch stops; Stop (and the destructor)
// joins every worker.
#pragma once
#include <cstdint>

#include "archive/aes_entry.h"
#include "platform/threads.h"

class Crypto;
class EntryList;
class FileStorage;

class KeyPrefetch {
 public:
  // Four workers: under Wine, where CNG's derivation costs 4.6-6.3 ms a
  // key, eight workers made a run of 2,000 small entries slower than four
  // (the derivations slow each other down); natively four keep up with the
  // reader already.
  static constexpr int MaxWorkers = 4;
  static constexpr int MaxAhead = 16;  // entries queued or derived at a time

  KeyPrefetch() = default;
  ~KeyPrefetch() { Stop(); }

  // Starts deriving ahead (on a prefetch not started, or stopped) with
  // `password`, the caller's text, which must stay as it is until Stop, for
  // the marked AES entries of `list`, whose data lies in the file
  // `archivePath`. Does nothing when the list has fewer than two such
  // entries, or no lock, memory or worker thread is to be had.
  void Start(EntryList& list, const char* archivePath, const char* password);
  // The keys (AesDerivedSize bytes) of the entry whose data starts at
  // `dataOffset`, into `derived`: true when they were derived ahead with
  // `password` from `strength` and `salt` (as the reader read them); false
  // when the reader is to derive them itself.
  bool Take(uint32_t dataOffset, const char* password, uint8_t strength, const uint8_t* salt, uint8_t* derived);
  // Joins every worker and wipes and releases everything.
  void Stop();

  // Workers running (0 when the prefetch is off).
  int Workers() const { return workerCount; }
  // Waits until no queued entry is left and no worker derives: for tests
  // that must see keys derived ahead, whatever the machine's speed.
  void Settle();

  KeyPrefetch(const KeyPrefetch&) = delete;
  KeyPrefetch& operator=(const KeyPrefetch&) = delete;

 private:
  enum State : uint8_t { Free, Queued, Working, Done, Failed };
  struct Slot {
    State state = Free;
    uint8_t strength = 0;
    int32_t index = 0;  // the entry's place in the list
    uint32_t dataOffset = 0;
    uint8_t salt[AesMaxSaltSize] = {};
    uint8_t derived[AesMaxDerivedSize] = {};
  };

  static unsigned long QX_THREAD_CALL Run(void* self);
  void Work();
  void Feed();
  void DropBefore(int32_t index);

  Threads* threads = nullptr;
  Crypto* crypto = nullptr;
  SysLock* lock = nullptr;
  SysThread* workers[MaxWorkers] = {};
  int workerCount = 0;
  Slot slots[MaxAhead];
  EntryList* list = nullptr;
  FileStorage* salts = nullptr;  // the archive, opened again for the salts
  const char* password = nullptr;  // the caller's
  int32_t next = 0;              // the list's next entry to queue
  bool stopping = false;
};
