// Byte layout of a package: the stub image, the ten-byte container header and
// the ZIP archive, and the header that starts every continuation volume.
// The build reads StubSize from this file to pad the stub, so it has one home.
#pragma once
#include <cstdint>

constexpr int32_t StubSize = 131072;  // size of the stub image; offset of the header

constexpr char ContainerSignature[5] = {'V', 'L', 'S', 'F', 'X'};  // no terminator
constexpr int32_t ContainerSignatureSize = 5;
constexpr int32_t ContainerHeaderSize = 10;  // signature, flags byte, 32-bit length

constexpr uint8_t MultiVolumeFlag = 1;  // archive is assembled from volumes first
constexpr uint8_t PasswordFlag = 2;     // archive entries are encrypted

// Offsets within the container header.
constexpr int32_t HeaderFlagsOffset = 5;
constexpr int32_t HeaderLengthOffset = 6;

constexpr int32_t VolumeHeaderSize = 6;  // signature, signed volume number

// Where the ZIP archive starts: in a package file, behind the stub image and
// the container header; in the assembled file of a multi-volume package,
// behind the flag byte and the length field. No entry may reach in front.
constexpr int32_t PackageArchiveOffset = StubSize + ContainerHeaderSize;
constexpr int32_t AssembledArchiveOffset = 5;
