// TinyZip: builds small ZIP archives in memory for the limits and faults
// tests: stored or deflated entries, traditional encryption, any stored name
// (long, empty, hostile), external attributes. Independent of the reader under
// test: it follows the record layouts directly. Test-only code.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tinyzip {

struct Entry {
  Entry(std::string entryName, std::string entryData, bool deflated = false, std::string key = "",
        uint32_t attributes = 0)
      : name(std::move(entryName)), data(std::move(entryData)), deflate(deflated),
        password(std::move(key)), external(attributes) {}
  std::string name;
  std::string data;
  bool deflate;          // method 8, else stored
  std::string password;  // empty: not encrypted
  uint32_t external;     // MS-DOS attributes in the low byte
};

inline void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Format notes: the traditional cipher's three keys, updated with every
// plain byte; the 12-byte header ends with the CRC's high byte.
class Cipher {
 public:
  explicit Cipher(const std::string& password) {
    for (char c : password) Update(static_cast<uint8_t>(c));
  }
  uint8_t Encrypt(uint8_t plain) {
    uint32_t temp = (keys[2] | 2) & 0xFFFF;
    uint8_t cipher = plain ^ static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
    Update(plain);
    return cipher;
  }

 private:
  static uint32_t CrcByte(uint32_t crc, uint8_t b) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    return crc;
  }
  void Update(uint8_t b) {
    keys[0] = CrcByte(keys[0], b);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = CrcByte(keys[2], static_cast<uint8_t>(keys[1] >> 24));
  }
  uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// The archive bytes; `base` is added to every recorded offset (the bytes
// that will stand in front of the archive in its file).
inline std::string Build(const std::vector<Entry>& entries, uint32_t base = 0) {
  std::string local, central;
  for (const Entry& e : entries) {
    uint32_t crc = Crc(e.data);
    std::string body = e.deflate ? RawDeflate(e.data) : e.data;
    if (!e.password.empty()) {
      Cipher cipher(e.password);
      std::string sealed;
      for (int i = 0; i < 11; ++i) sealed += static_cast<char>(cipher.Encrypt(static_cast<uint8_t>(i * 37 + 5)));
      sealed += static_cast<char>(cipher.Encrypt(static_cast<uint8_t>(crc >> 24)));
      for (char c : body) sealed += static_cast<char>(cipher.Encrypt(static_cast<uint8_t>(c)));
      body = sealed;
    }
    uint16_t flags = e.password.empty() ? 0 : 1;
    uint16_t method = e.deflate ? 8 : 0;
    uint32_t offset = base + static_cast<uint32_t>(local.size());
    local += "PK\x03\x04";
    Put16(local, 20); Put16(local, flags); Put16(local, method);
    Put16(local, 0x5000); Put16(local, 0x52CF);  // 10:00, 2021-06-15
    Put32(local, crc); Put32(local, static_cast<uint32_t>(body.size()));
    Put32(local, static_cast<uint32_t>(e.data.size()));
    Put16(local, static_cast<uint32_t>(e.name.size())); Put16(local, 0);
    local += e.name;
    local += body;
    central += "PK\x01\x02";
    Put16(central, 20); Put16(central, 20); Put16(central, flags); Put16(central, method);
    Put16(central, 0x5000); Put16(central, 0x52CF);
    Put32(central, crc); Put32(central, static_cast<uint32_t>(body.size()));
    Put32(central, static_cast<uint32_t>(e.data.size()));
    Put16(central, static_cast<uint32_t>(e.name.size())); Put16(central, 0); Put16(central, 0);
    Put16(central, 0); Put16(central, 0); Put32(central, e.external); Put32(central, offset);
    central += e.name;
  }
  std::string out = local + central;
  out += "PK\x05\x06";
  Put16(out, 0); Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size())); Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, base + static_cast<uint32_t>(local.size()));
  Put16(out, 0);
  return out;
}

}  // namespace tinyzip
