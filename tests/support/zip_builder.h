// The ZIP writer of the tests: builds archives byte by byte, including the
// damaged and unusual ones no tool makes (no end record, bad signatures,
// unknown methods, wrong CRCs, odd or hostile names, encryption), plus
// helpers for a fresh working folder per test and for reading files back.
// Independent of the product code: it follows the record layouts and the
// published cipher directly, so it stays an oracle for the reader. The one
// builder for every test suite. Test-only code.
#pragma once
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace testzip {

struct Entry {
  Entry(std::string n, std::string d, uint16_t m = 0, std::string p = "", uint32_t x = 0x20)
      : name(std::move(n)), data(std::move(d)), method(m), password(std::move(p)), external(x) {}
  // The third value is a method number: a flag (true for "deflate") is refused.
  template <class Flag, class = std::enable_if_t<std::is_same_v<Flag, bool>>>
  Entry(std::string, std::string, Flag, std::string = "", uint32_t = 0) = delete;
  std::string name;
  std::string data;                 // the plain bytes
  uint16_t method = 0;              // 0 stores, 8 and 9 deflate; others store the bytes as they are
  std::string password;             // non-empty: traditional encryption
  uint32_t external = 0x20;         // MS-DOS attributes in the low byte
  uint16_t dosTime = 10 << 11;      // 10:00:00
  uint16_t dosDate = (40 << 9) | (1 << 5) | 15;  // 2020-01-15
  bool wrongCrc = false;            // record a CRC one off
  bool damage = false;              // flip bits in the middle of the stored data
  uint16_t extraSize = 4;           // bytes of the extra fields, local and central
  uint16_t madeBy = 20;             // "version made by": host in the high byte (0 DOS, 3 Unix)
  uint16_t flags = 0;               // general purpose bits besides encryption (0x800: UTF-8)
  std::string centralExtra;         // when set: the central extra field instead of the filler
  bool zip64Sizes = false;          // sizes all ones in the central record, kept in a ZIP64 field
  bool zip64Offset = false;         // the local header offset likewise
};

struct Options {
  std::string prefix;               // bytes in front; offsets count from the file's start
  std::string comment;              // the end record's comment
  bool noEndRecord = false;
  bool badRecordAfterFirst = false; // a bad signature after the first central record
  bool zip64End = false;            // a ZIP64 end record and locator; the end record's values all ones
};

inline void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

inline uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Format notes: a ZIP64 extra field (0x0001) of the given 64-bit values.
inline std::string Zip64Field(const std::vector<uint64_t>& values) {
  std::string s;
  Put16(s, 0x0001);
  Put16(s, static_cast<uint32_t>(values.size() * 8));
  for (uint64_t v : values) {
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
  }
  return s;
}

// A Unicode Path extra field (0x7075): version 1, the CRC-32 of the name it
// stands for (`forName`), then `utf8`.
inline std::string UnicodePathField(const std::string& forName, const std::string& utf8, uint8_t version = 1) {
  std::string s;
  Put16(s, 0x7075);
  Put16(s, static_cast<uint32_t>(5 + utf8.size()));
  s += static_cast<char>(version);
  Put32(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(forName.data()), static_cast<uInt>(forName.size()))));
  return s + utf8;
}

// Raw Deflate of `in`, ended with `flush`: Z_FINISH gives a whole stream,
// Z_SYNC_FLUSH one that stops at a byte boundary with no final block.
inline std::string Deflate(const std::string& in, int flush = Z_FINISH) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Traditional encryption, written from the published algorithm.
inline std::string Encrypt(const std::string& plain, const std::string& password, uint8_t check) {
  const z_crc_t* t = get_crc_table();
  uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  auto update = [&](uint8_t c) {
    k[0] = t[(k[0] ^ c) & 0xFF] ^ (k[0] >> 8);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = t[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8);
  };
  for (char c : password) update(static_cast<uint8_t>(c));
  std::string header = "0123456789a";
  header += static_cast<char>(check);
  std::string out;
  for (char c : header + plain) {
    uint32_t temp = (k[2] | 2) & 0xFFFF;
    out += static_cast<char>(static_cast<uint8_t>(c) ^ ((temp * (temp ^ 1)) >> 8));
    update(static_cast<uint8_t>(c));
  }
  return out;
}

inline std::string Build(const std::vector<Entry>& entries, const Options& options = Options()) {
  std::string out = options.prefix;
  std::string central;
  int index = 0;
  for (const Entry& e : entries) {
    std::string body = (e.method == 8 || e.method == 9) ? Deflate(e.data) : e.data;
    uint32_t crc = Crc(e.data) + (e.wrongCrc ? 1 : 0);
    if (!e.password.empty()) body = Encrypt(body, e.password, static_cast<uint8_t>(crc >> 24));
    if (e.damage && body.size() > 4) {
      for (size_t i = body.size() / 3; i < body.size() / 3 + 4; ++i) body[i] = static_cast<char>(body[i] ^ 0x5A);
    }
    uint16_t flags = static_cast<uint16_t>((e.password.empty() ? 0 : 1) | e.flags);
    uint32_t offset = static_cast<uint32_t>(out.size());
    out += "PK\x03\x04";
    Put16(out, 20); Put16(out, flags); Put16(out, e.method); Put16(out, e.dosTime); Put16(out, e.dosDate);
    Put32(out, crc); Put32(out, static_cast<uint32_t>(body.size())); Put32(out, static_cast<uint32_t>(e.data.size()));
    Put16(out, static_cast<uint32_t>(e.name.size())); Put16(out, e.extraSize);
    out += e.name;
    std::string extra = std::string("\xFE\xCA\x00\x00", 4) + std::string(e.extraSize, 'P');
    extra.resize(e.extraSize);  // an extra field to pass over
    out += extra;
    out += body;
    if (options.badRecordAfterFirst && index == 1) central += "PK\x01\x09";
    central += "PK\x01\x02";
    std::string centralExtra = e.centralExtra.empty() ? extra : e.centralExtra;
    std::vector<uint64_t> wide;
    if (e.zip64Sizes) wide = {e.data.size(), body.size()};
    if (e.zip64Offset) wide.push_back(offset);
    if (!wide.empty()) centralExtra = Zip64Field(wide) + centralExtra;
    Put16(central, e.madeBy); Put16(central, 20); Put16(central, flags); Put16(central, e.method);
    Put16(central, e.dosTime); Put16(central, e.dosDate); Put32(central, crc);
    Put32(central, e.zip64Sizes ? 0xFFFFFFFFu : static_cast<uint32_t>(body.size()));
    Put32(central, e.zip64Sizes ? 0xFFFFFFFFu : static_cast<uint32_t>(e.data.size()));
    Put16(central, static_cast<uint32_t>(e.name.size())); Put16(central, static_cast<uint32_t>(centralExtra.size()));
    Put16(central, 3);
    Put16(central, 0); Put16(central, 0); Put32(central, e.external);
    Put32(central, e.zip64Offset ? 0xFFFFFFFFu : offset);
    central += e.name;
    central += centralExtra;
    central += "c.!";  // a file comment to pass over
    ++index;
  }
  uint32_t directory = static_cast<uint32_t>(out.size());
  out += central;
  if (options.zip64End) {
    uint32_t at = static_cast<uint32_t>(out.size());
    out += "PK\x06\x06";
    Put32(out, 44); Put32(out, 0);  // size of the rest, 64 bits
    Put16(out, 45); Put16(out, 45); Put32(out, 0); Put32(out, 0);
    for (uint64_t v : {uint64_t{entries.size()}, uint64_t{entries.size()}, uint64_t{central.size()}, uint64_t{directory}}) {
      Put32(out, static_cast<uint32_t>(v));
      Put32(out, static_cast<uint32_t>(v >> 32));
    }
    out += "PK\x06\x07";
    Put32(out, 0); Put32(out, at); Put32(out, 0); Put32(out, 1);
  }
  if (!options.noEndRecord) {
    bool z = options.zip64End;
    out += "PK\x05\x06";
    Put16(out, 0); Put16(out, 0);
    Put16(out, z ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    Put16(out, z ? 0xFFFF : static_cast<uint32_t>(entries.size()));
    Put32(out, z ? 0xFFFFFFFFu : static_cast<uint32_t>(central.size()));
    Put32(out, z ? 0xFFFFFFFFu : directory);
    Put16(out, static_cast<uint32_t>(options.comment.size()));
    out += options.comment;
  }
  return out;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh empty folder made the working folder for the life of the object;
// the archive goes beside it, so only the extracted entries are inside.
class WorkFolder {
 public:
  WorkFolder() {
    static int serial = 0;
    static const auto started = std::chrono::steady_clock::now().time_since_epoch().count();
    root = std::filesystem::temp_directory_path() /
           ("qx-archive-" + std::to_string(started % 1000000007) + "-" + std::to_string(++serial));
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::create_directories(root / "out");
    previous = std::filesystem::current_path();
    std::filesystem::current_path(root / "out");
  }
  ~WorkFolder() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    // Read-only entries cannot be deleted on Windows: make everything writable first.
    for (auto& p : std::filesystem::recursive_directory_iterator(root, ignored))
      std::filesystem::permissions(p.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
  }
  // Writes the archive beside the output folder; returns its path.
  std::string Archive(const std::string& bytes, const std::string& name = "archive.zip") {
    WriteFile(root / name, bytes);
    return (root / name).string();
  }
  std::filesystem::path out() const { return root / "out"; }
  std::filesystem::path root;

 private:
  std::filesystem::path previous;
};

}  // namespace testzip
