// StubKindOf over PE headers built here: each stub kind from its machine and
// optional-header magic together, and every header that is not quite one of
// the two (another machine, a machine and magic that disagree, a PE header
// past the bytes given or cut short, no "MZ" or no "PE\0\0") as Unknown.
#include "container/stub_kind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Head {
  const char* what;
  uint32_t peOffset;
  uint16_t machine;
  uint16_t magic;
  size_t size;  // bytes handed over
  bool dos = true;
  bool pe = true;
  StubKind expected;
};

std::vector<uint8_t> Build(const Head& h) {
  std::vector<uint8_t> image(StubKindProbeSize + 64, 0);
  if (h.dos) image[0] = 'M', image[1] = 'Z';
  for (int i = 0; i < 4; ++i) image[60 + i] = static_cast<uint8_t>(h.peOffset >> (8 * i));
  if (uint64_t{h.peOffset} + 26 <= image.size()) {
    if (h.pe) memcpy(&image[h.peOffset], "PE\0\0", 4);
    image[h.peOffset + 4] = static_cast<uint8_t>(h.machine);
    image[h.peOffset + 5] = static_cast<uint8_t>(h.machine >> 8);
    image[h.peOffset + 24] = static_cast<uint8_t>(h.magic);
    image[h.peOffset + 25] = static_cast<uint8_t>(h.magic >> 8);
  }
  return image;
}

TEST(StubKind, FromTheImagesOwnHeader) {
  const Head heads[] = {
      {"32-bit", 0x80, 0x014C, 0x10B, 1024, true, true, StubKind::Win32},
      {"64-bit", 0x80, 0x8664, 0x20B, 1024, true, true, StubKind::Win64},
      {"64-bit, header at the end of the bytes", 1024 - 26, 0x8664, 0x20B, 1024, true, true, StubKind::Win64},
      {"i386 with PE32+", 0x80, 0x014C, 0x20B, 1024, true, true, StubKind::Unknown},
      {"x86-64 with PE32", 0x80, 0x8664, 0x10B, 1024, true, true, StubKind::Unknown},
      {"ARM64", 0x80, 0xAA64, 0x20B, 1024, true, true, StubKind::Unknown},
      {"header cut short", 1024 - 25, 0x8664, 0x20B, 1024, true, true, StubKind::Unknown},
      {"header past the bytes", 0x80, 0x014C, 0x10B, 0x90, true, true, StubKind::Unknown},
      {"offset beyond everything", 0xFFFFFFF0u, 0, 0, 1024, true, true, StubKind::Unknown},
      {"no MZ", 0x80, 0x014C, 0x10B, 1024, false, true, StubKind::Unknown},
      {"no PE signature", 0x80, 0x014C, 0x10B, 1024, true, false, StubKind::Unknown},
      {"fewer bytes than a DOS header", 0x80, 0x014C, 0x10B, 63, true, true, StubKind::Unknown},
  };
  for (const Head& h : heads) {
    std::vector<uint8_t> image = Build(h);
    EXPECT_EQ(StubKindOf(image.data(), h.size), h.expected) << h.what;
  }
}

TEST(StubKind, TextsNameTheKind) {
  EXPECT_STREQ(StubKindText(StubKind::Win32), "32-bit (PE32, i386)");
  EXPECT_STREQ(StubKindText(StubKind::Win64), "64-bit (PE32+, x86-64)");
  EXPECT_STREQ(StubKindText(StubKind::Unknown), "unknown (not a 32-bit or 64-bit Windows image)");
}

}  // namespace
