// The reader's part of AES entries (the format in aes_entry.h): which ones it
// can read, their salt and verification value before the data, and their
// authentication code after it. A verification value that differs is a wrong
// password, as the traditional check was; once it matched, a failed
// authentication code or a data length too short for the format is damage.
#include "archive/aes_entry.h"
#include "archive/engines.h"
#include "archive/entry_list.h"
#include "archive/key_prefetch.h"
#include "archive/kit_memory.h"
#include "archive/zip_reader.h"
#include "platform/crypto.h"
#include "platform/text.h"

// Vendor versions 1 and 2 of vendor "AE" and the three strengths; any other
// entry stops the run at it, unwritten. (A real method without an engine is
// refused by name as any entry's is.)
bool ZipReader::CanReadAes(const ALEntry& entry) {
  bool known = (entry.aesVersion == 1 || entry.aesVersion == 2) && AesKeySize(entry.aesStrength) != 0;
  if (!known)
    status.Fail(TextAesUnsupported, static_cast<unsigned>(entry.aesVersion), static_cast<unsigned>(entry.aesStrength),
                static_cast<unsigned>(entry.aesMethod));
  return known;
}

// A package need not say that it is protected: an AES entry asks for the
// password all the same, and asks before the first file is written, so the
// run that follows starts in an untouched folder.
void ZipReader::AskBeforeWriting(EntryList& list) {
  if (list.engines.Decryption()) return;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list[i].marked && list[i].IsAes() && !list[i].strong) {
      status.Fail(TextPasswordNeeded, list.Name(i));
      return;
    }
  }
}

// Reads the salt and the verification value at the read position, with the
// output file open. True when the data is to be decoded: `*length` is then
// the encrypted data's length and the decryptor holds the entry's keys.
// Otherwise the output is closed with the entry's failure (the sink then
// deletes it after a wrong password: it holds nothing yet).
bool ZipReader::StartAes(const ALEntry& entry, DecryptionEngine& decryptor, FileStorage& output, uint32_t* length) {
  size_t saltSize = AesSaltSize(entry.aesStrength);
  size_t overhead = AesOverhead(entry.aesStrength);
  uint8_t header[AesMaxSaltSize + AesVerifierSize];
  int32_t headerSize = static_cast<int32_t>(saltSize + AesVerifierSize);
  if (entry.compressedSize < overhead || archive.Read(header, headerSize) < headerSize) {
    output.status.Fail(TextAuthMismatch);  // too short to hold the format's fields
    output.Close();
    return false;
  }
  uint8_t derived[AesMaxDerivedSize];
  bool ahead = prefetch && prefetch->Take(entry.DataOffset(), decryptor.Password(), entry.aesStrength, header, derived);
  DecryptionEngine::AesStart start =
      decryptor.StartAes(entry.aesStrength, header, header + saltSize, ahead ? derived : nullptr);
  SecureWipe(derived, sizeof derived);
  switch (start) {
    case DecryptionEngine::AesReady: *length = entry.compressedSize - static_cast<uint32_t>(overhead); return true;
    case DecryptionEngine::AesWrongKey:
      output.status.Fail(TextInvalidKey);
      output.Close();
      return false;
    case DecryptionEngine::AesFailed: break;
  }
  output.status.Fail(TextNoAesMemory);
  output.Close();
  return false;
}

// After the data is decoded: authenticates what the decoder left unread of
// the encrypted data (a Deflate stream ends before its last bytes, an entry
// longer than declared is cut off), reads the code behind the data and
// compares it in constant time. True when it matches. The keys are released.
bool ZipReader::FinishAes(DecryptionEngine& decryptor, int64_t dataEnd) {
  AesEntryCipher* cipher = decryptor.Aes();
  bool authentic = false;
  if (cipher) {
    while (archive.Tell() < dataEnd) {
      uint8_t* data = nullptr;
      int32_t n = archive.Peek(&data);
      if (n <= 0) break;
      if (n > dataEnd - archive.Tell()) n = static_cast<int32_t>(dataEnd - archive.Tell());
      cipher->Authenticate(data, static_cast<size_t>(n));
      archive.Skip(n);
    }
    uint8_t stored[AesCodeSize];
    uint8_t computed[AesCodeSize];
    authentic = archive.Tell() == dataEnd &&
                archive.Read(stored, sizeof stored) == static_cast<int32_t>(sizeof stored) && cipher->Code(computed) &&
                SameBytes(stored, computed, AesCodeSize);
  }
  if (authentic) decryptor.proven = true;
  decryptor.EndAes();
  return authentic;
}
