// CopyEngine and InflateEngine: move an entry's data from the archive's
// buffer to the output's buffer a block at a time, decrypting in place and
// computing the CRC-32 with zlib. Inflate writes straight into the output
// storage's buffer, at most its 4096 bytes per inflate call.
#include <zlib.h>

#include <cstring>

#include "archive/engines.h"
#include "archive/file_storage.h"
#include "archive/kit_memory.h"
#include "platform/platform.h"

namespace {

uint32_t Crc(uint32_t crc, const uint8_t* data, int32_t n) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
}

voidpf ZAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > static_cast<uInt>(-1) / size) return Z_NULL;
  return Sys().Allocate(static_cast<size_t>(items) * size);
}

void ZFree(voidpf, voidpf block) { Sys().Free(block); }

}  // namespace

uint32_t CopyEngine::Decode(FileStorage& archive, FileStorage& output, uint32_t length,
                            DecryptionEngine* decryptor) {
  uint32_t crc = 0;
  uint32_t remaining = length;
  while (remaining > 0) {
    uint8_t* data = nullptr;
    int32_t n = archive.Peek(&data);
    if (n <= 0) break;  // the archive ended or failed
    if (static_cast<uint32_t>(n) > remaining) n = static_cast<int32_t>(remaining);
    if (decryptor) decryptor->Decrypt(data, n);
    crc = Crc(crc, data, n);
    archive.Skip(n);
    remaining -= static_cast<uint32_t>(n);
    if (output.Write(data, n) < 0) break;
  }
  return crc;
}

struct InflateEngine::State {
  z_stream stream;  // raw Deflate (window bits -15)
};

InflateEngine::~InflateEngine() {
  if (state) inflateEnd(&state->stream);
  KitDelete(state);
}

uint32_t InflateEngine::Decode(FileStorage& archive, FileStorage& output, uint32_t length,
                               DecryptionEngine* decryptor) {
  if (!state) {
    state = KitNew<State>();
    if (!state) {
      output.status.Fail(TextNoInflateMemory);
      return 0;
    }
    memset(&state->stream, 0, sizeof state->stream);
    state->stream.zalloc = ZAlloc;
    state->stream.zfree = ZFree;
    if (inflateInit2(&state->stream, -15) != Z_OK) {
      KitDelete(state);
      state = nullptr;
      output.status.Fail(TextNoInflateMemory);
      return 0;
    }
  } else {
    inflateReset(&state->stream);
  }
  z_stream& stream = state->stream;
  stream.next_in = nullptr;
  stream.avail_in = 0;
  uint32_t crc = 0;
  uint32_t remaining = length;  // archive bytes not yet given to zlib
  bool inputEnded = false;      // the archive file has no more bytes
  for (;;) {
    if (stream.avail_in == 0 && remaining > 0 && !inputEnded) {
      uint8_t* data = nullptr;
      int32_t n = archive.Peek(&data);
      if (n <= 0) {
        inputEnded = true;
      } else {
        if (static_cast<uint32_t>(n) > remaining) n = static_cast<int32_t>(remaining);
        if (decryptor) decryptor->Decrypt(data, n);
        stream.next_in = data;
        stream.avail_in = static_cast<uInt>(n);
        remaining -= static_cast<uint32_t>(n);
      }
    }
    uint8_t* room = nullptr;
    int32_t space = output.Space(&room);
    if (space < 0) break;  // the output failed: its status says why
    stream.next_out = room;
    stream.avail_out = static_cast<uInt>(space);
    uInt before = stream.avail_in;
    int result = inflate(&stream, Z_NO_FLUSH);
    archive.Skip(static_cast<int32_t>(before - stream.avail_in));
    int32_t produced = space - static_cast<int32_t>(stream.avail_out);
    if (produced > 0) {
      crc = Crc(crc, room, produced);
      output.Commit(produced);
    }
    if (result == Z_STREAM_END) break;
    if (result == Z_MEM_ERROR) {  // no room for the window: not a damaged entry
      output.status.Fail(TextNoInflateMemory);
      break;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) break;  // damaged data
    // No progress possible: every byte of the data length is given and used.
    if (stream.avail_in == 0 && (remaining == 0 || inputEnded) && produced < space) break;
  }
  stream.avail_in = 0;  // unused input stays in the archive buffer; the next entry seeks
  return crc;
}
