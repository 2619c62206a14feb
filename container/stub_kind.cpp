// StubKindOf and StubKindText (see stub_kind.h).
#include "container/stub_kind.h"

namespace {

uint32_t Read16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

constexpr uint32_t MachineI386 = 0x014C;
constexpr uint32_t MachineAmd64 = 0x8664;
constexpr uint32_t MagicPe32 = 0x10B;
constexpr uint32_t MagicPe32Plus = 0x20B;

}  // namespace

StubKind StubKindOf(const uint8_t* head, size_t size) {
  if (size < 64 || head[0] != 'M' || head[1] != 'Z') return StubKind::Unknown;
  uint32_t pe = Read32(head + 60);
  // The signature, the file header (machine first) and the optional header's magic.
  if (pe > size || size - pe < 4 + 20 + 2) return StubKind::Unknown;
  const uint8_t* header = head + pe;
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return StubKind::Unknown;
  uint32_t machine = Read16(header + 4);
  uint32_t magic = Read16(header + 24);
  if (machine == MachineI386 && magic == MagicPe32) return StubKind::Win32;
  if (machine == MachineAmd64 && magic == MagicPe32Plus) return StubKind::Win64;
  return StubKind::Unknown;
}

const char* StubKindText(StubKind kind) {
  switch (kind) {
    case StubKind::Win32: return "32-bit (PE32, i386)";
    case StubKind::Win64: return "64-bit (PE32+, x86-64)";
    case StubKind::Unknown: break;
  }
  return "unknown (not a 32-bit or 64-bit Windows image)";
}
