// KeyPrefetch (see key_prefetch.h). One lock guards every slot's state; a
// slot's salt and place are written by the reader while it is free, its
// keys by the one worker that took it. Condition 0 wakes workers for queued
// entries and at the end, condition 1 the reader when a worker is done.
#include "archive/key_prefetch.h"

#include <cstdint>
#include <cstring>

#include "archive/entry_list.h"
#include "archive/file_storage.h"
#include "archive/kit_memory.h"
#include "platform/crypto.h"
#include "platform/text.h"
#include "platform/threads.h"

namespace {

// The salts are a few bytes an entry: a small buffer serves many small
// entries with one read and costs little on big ones.
constexpr int32_t SaltBufferSize = 4096;

// The entries the reader is to derive keys for: marked AES entries of a
// known strength. (One it then refuses for another reason costs a
// derivation on a worker, which is dropped when the reader passes it.)
bool Prefetchable(const ALEntry& entry) { return entry.marked && entry.IsAes() && AesKeySize(entry.aesStrength) != 0; }

int Least(int a, int b) { return a < b ? a : b; }

}  // namespace

void KeyPrefetch::Start(EntryList& entries, const char* archivePath, const char* text) {
  int readable = 0;
  for (int32_t i = 0; i < entries.Count() && readable <= MaxWorkers; ++i) readable += Prefetchable(entries[i]);
  if (readable < 2) return;
  crypto = &SysCrypto();
  if (crypto->Missing()) return;  // (which also loads the primitives on this thread)
  threads = &SysThreads();
  salts = KitNew<FileStorage>(archivePath, SaltBufferSize, 3);
  lock = salts && salts->Open() == 0 ? threads->NewLock() : nullptr;
  list = &entries;
  password = text;
  int wanted = lock ? Least(Least(threads->Processors(), MaxWorkers), readable - 1) : 0;
  while (workerCount < wanted && (workers[workerCount] = threads->Start(Run, this)) != nullptr) ++workerCount;
  if (workerCount == 0) {
    Stop();
    return;
  }
  threads->Enter(lock);
  Feed();
  threads->Leave(lock);
}

void KeyPrefetch::Stop() {
  if (lock) {
    threads->Enter(lock);
    stopping = true;
    threads->WakeAll(lock, 0);
    threads->Leave(lock);
  }
  for (int w = 0; w < workerCount; ++w) threads->Join(workers[w]);
  workerCount = 0;
  if (lock) threads->Release(lock);
  lock = nullptr;
  SecureWipe(slots, sizeof slots);  // every slot free, its keys gone
  KitDelete(salts);                 // closes the file
  salts = nullptr;
  password = nullptr;
  list = nullptr;
  next = 0;
  stopping = false;
}

unsigned long QX_THREAD_CALL KeyPrefetch::Run(void* self) {
  static_cast<KeyPrefetch*>(self)->Work();
  return 0;
}

void KeyPrefetch::Work() {
  threads->Enter(lock);
  for (;;) {
    Slot* job = nullptr;
    while (!stopping && !job) {
      for (Slot& slot : slots) {
        if (slot.state == Queued && (!job || slot.index < job->index)) job = &slot;
      }
      if (!job) threads->Wait(lock, 0);
    }
    if (stopping) break;
    job->state = Working;
    threads->Leave(lock);
    bool ok = AesDeriveKeys(*crypto, password, job->strength, job->salt, job->derived);
    threads->Enter(lock);
    job->state = ok ? Done : Failed;
    threads->WakeAll(lock, 1);
  }
  threads->Leave(lock);
}

// With the lock held: frees the slots of the entries in front of `index`,
// which the reader has passed without taking their keys, their keys wiped.
// One a worker is deriving is freed by a later call, once it is done.
void KeyPrefetch::DropBefore(int32_t index) {
  for (Slot& slot : slots) {
    if (slot.state != Working && slot.index < index) {
      SecureWipe(slot.derived, sizeof slot.derived);
      slot.state = Free;
    }
  }
}

// With the lock held: queues the next entries into the free slots. (A salt
// is mostly in the small buffer already: the workers wait little for the
// lock.) A salt that cannot be read ends the queueing: the reader derives
// the rest itself.
void KeyPrefetch::Feed() {
  int32_t count = list->Count();
  for (Slot& slot : slots) {
    if (slot.state != Free) continue;
    while (next < count && !Prefetchable((*list)[next])) ++next;
    if (next >= count) break;
    const ALEntry& entry = (*list)[next];
    int32_t saltSize = static_cast<int32_t>(AesSaltSize(entry.aesStrength));
    if (salts->Seek(entry.DataOffset()) < 0 || salts->Read(slot.salt, saltSize) != saltSize) {
      next = count;
      break;
    }
    slot.strength = entry.aesStrength;
    slot.dataOffset = entry.DataOffset();
    slot.index = next++;
    slot.state = Queued;
  }
  threads->WakeAll(lock, 0);
}

bool KeyPrefetch::Take(uint32_t dataOffset, const char* text, uint8_t strength, const uint8_t* salt,
                       uint8_t* derived) {
  if (!lock) return false;
  if (strcmp(text, password) != 0) {
    Stop();  // derived for another password: dropped, and none derived further
    return false;
  }
  bool got = false;
  threads->Enter(lock);
  Slot* slot = nullptr;
  for (Slot& s : slots) {
    if (s.state != Free && s.dataOffset == dataOffset) slot = &s;
  }
  if (slot) {
    if (slot->state == Queued) slot->state = Free;  // nobody has begun it: the reader derives it now
    while (slot->state == Working) threads->Wait(lock, 1);
    got = slot->state == Done && slot->strength == strength && memcmp(slot->salt, salt, AesSaltSize(strength)) == 0;
    if (got) memcpy(derived, slot->derived, AesDerivedSize(strength));
    DropBefore(slot->index + 1);
  } else {
    DropBefore(INT32_MAX);  // an entry not queued yet: every queued one lies behind the reader
  }
  Feed();
  threads->Leave(lock);
  return got;
}

void KeyPrefetch::Settle() {
  if (!lock) return;
  threads->Enter(lock);
  for (;;) {
    bool pending = false;
    for (const Slot& slot : slots) pending = pending || slot.state == Queued || slot.state == Working;
    if (!pending) break;
    threads->Wait(lock, 1);
  }
  threads->Leave(lock);
}
