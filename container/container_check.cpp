// The container check: the four tests that accept a package file, in their
// order and with their messages. Reads the header through the package
// FileStorage, which the caller constructs and keeps open for the whole run.
#include "container/container_check.h"

#include <cstdint>

#include "archive/file_storage.h"
#include "container/package_layout.h"
#include "resources/texts.h"

namespace {


// Format notes: the header is "VLSFX", one flag byte and a little-endian
// 32-bit archive length, directly after the StubSize bytes of the image.
// Bytes past the end of the file read as -1, which kept in a byte is 0xFF
// and in the length sets every bit from its own position upward; such bytes
// fail the signature or the length test rather than being reported apart.
constexpr int64_t ArchiveOffset = int64_t{StubSize} + ContainerHeaderSize;  // 131082

// The length test. A single-file package holds exactly `length` archive bytes
// after its header; the sum wraps around in 32 bits, as the format has always
// been checked. A multi-volume package may hold the whole archive or only its
// beginning, the rest coming from continuation volumes; it must never hold
// more than `length` archive bytes, and its total must be a size the 32-bit
// counts of the assembly can hold. That test is made in 64 bits. A header cut
// short fails it too: a missing length byte sets the field's top bits.
// `fileSize` is the whole size on disk: a file past 2 GiB has no signed 32-bit
// size, and the storage's 32-bit size, held at its largest value then, must
// not let a length that adds up to that value pass.
bool LengthMatches(uint8_t flags, uint32_t length, int64_t fileSize) {
  if (fileSize > INT32_MAX) return false;
  if (!(flags & MultiVolumeFlag)) {
    uint32_t expected = uint32_t{ContainerSignatureSize} + static_cast<uint32_t>(StubSize) +
                        uint32_t{ContainerHeaderSize - ContainerSignatureSize} + length;
    return expected == static_cast<uint32_t>(fileSize);
  }
  int64_t expected = ArchiveOffset + int64_t{length};
  return expected >= fileSize && expected <= INT32_MAX;
}

}  // namespace

const char* CheckContainer(FileStorage& package, ContainerInfo* info) {
  if (package.Open() != 0) return OpenFailedText;
  if (StubSize <= 0 || package.fileSize <= StubSize) return NoArchiveText;

  package.FillBuffer(StubSize);  // a failure shows as bytes that fail the tests below
  bool signatureMatches = true;
  for (int32_t i = 0; i < ContainerSignatureSize; ++i) {
    uint8_t byte = static_cast<uint8_t>(package.ReadByte());
    if (byte != static_cast<uint8_t>(ContainerSignature[i])) signatureMatches = false;
  }
  if (!signatureMatches) return BadSignatureText;

  uint8_t flags = static_cast<uint8_t>(package.ReadByte());
  uint32_t length = package.ReadUInt32();
  if (!LengthMatches(flags, length, package.size64)) return BadLengthText;

  info->flags = flags;
  info->length = static_cast<int32_t>(length);
  return nullptr;
}
