// StubKind: which of the two installer stubs a package starts with, read from
// the image's own PE header. The 32-bit stub (PE32, i386) runs on every
// Windows system with a 32-bit layer; the 64-bit one (PE32+, x86-64) also runs
// where there is none. Both are StubSize bytes, so the container rules do not
// depend on the kind.
#pragma once
#include <cstddef>
#include <cstdint>

enum class StubKind { Unknown, Win32, Win64 };

// How many bytes of the image StubKindOf needs at most: the DOS header's
// pointer to the PE header may point anywhere in its first kilobyte.
constexpr size_t StubKindProbeSize = 1024;

// The kind of the image whose first `size` bytes are `head`: Win32 for a PE
// image of machine i386 with a PE32 optional header, Win64 for machine x86-64
// with PE32+, Unknown for anything else (not a PE image, a PE header past
// `size`, another machine, or a machine and header that disagree).
StubKind StubKindOf(const uint8_t* head, size_t size);

// "32-bit (PE32, i386)", "64-bit (PE32+, x86-64)" or "unknown (...)".
const char* StubKindText(StubKind kind);
