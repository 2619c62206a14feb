// NamesCertificateTable and CheckImageDigest (see signature_check.h), the
// latter over OpenSSL's libcrypto: the PKCS#7 and the DigestInfo are decoded
// by libcrypto, the digest is computed by its EVP interface while the file is
// streamed once. Built without libcrypto (the Windows qxpack.exe), every
// signature is left NotChecked.
#include "tools/qxpack/signature_check.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/text.h"
#include "tools/qxpack/os.h"

namespace {

// Format notes: the DOS header holds the PE header's offset at 0x3C; behind
// "PE\0\0" and the 20-byte file header the optional header (magic 0x10B
// PE32, 0x20B PE32+) holds CheckSum at 64 and the data directories at 96 or
// 112, the certificate table being entry 4 (file offset and size). The table
// is a list of WIN_CERTIFICATE entries: length (4 bytes, header included),
// revision (2), type (2; 2 = PKCS#7 signed data), then the DER bytes.
// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }, the signed content of type 1.3.6.1.4.1.311.2.1.4.
constexpr int64_t PeOffsetField = 0x3C;
constexpr int64_t OptionalHeader = 24;
constexpr int64_t CheckSumField = 64;
constexpr int64_t SecurityEntry = 4;
constexpr uint16_t PkcsSignedData = 2;
const char SpcIndirectDataOid[] = "1.3.6.1.4.1.311.2.1.4";

uint32_t Little(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

struct Layout {
  int64_t checksum = 0;      // offset of the CheckSum field
  int64_t entry = 0;         // offset of the certificate-table directory entry
  int64_t table = 0;         // the table's offset and size
  int64_t tableSize = 0;
};

bool ReadLayout(FILE* in, int64_t fileSize, Layout& layout) {
  unsigned char head[4096] = {};
  if (fseeko(in, 0, SEEK_SET) != 0) return false;
  size_t got = fread(head, 1, sizeof head, in);
  if (got < 0x40 || head[0] != 'M' || head[1] != 'Z') return false;
  int64_t pe = Little(head + PeOffsetField, 4);
  if (pe + OptionalHeader + 112 + 8 * (SecurityEntry + 1) > static_cast<int64_t>(got)) return false;
  if (Little(head + pe, 4) != 0x00004550) return false;
  uint32_t magic = Little(head + pe + OptionalHeader, 2);
  if (magic != 0x10B && magic != 0x20B) return false;
  int64_t directories = pe + OptionalHeader + (magic == 0x20B ? 112 : 96);
  if (Little(head + directories - 4, 4) <= SecurityEntry) return false;
  layout.checksum = pe + OptionalHeader + CheckSumField;
  layout.entry = directories + 8 * SecurityEntry;
  layout.table = Little(head + layout.entry, 4);
  layout.tableSize = Little(head + layout.entry + 4, 4);
  return layout.tableSize >= 8 && layout.table > layout.entry + 8 && layout.table + layout.tableSize <= fileSize;
}

}  // namespace

bool NamesCertificateTable(const char* file) {
  FILE* in = OpenFile(file, "rb");
  if (!in) return false;
  Layout layout;
  bool found = fseeko(in, 0, SEEK_END) == 0 && ReadLayout(in, ftello(in), layout);
  fclose(in);
  return found;
}

#ifdef QXPACK_SIGNATURE_CHECK
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace {

// The digest the signature carries, and its algorithm; false when the DER
// holds no SpcIndirectDataContent with a DigestInfo.
bool SignedDigest(const std::vector<unsigned char>& der, const EVP_MD** md, std::vector<unsigned char>& digest) {
  const unsigned char* p = der.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
  if (!p7) return false;
  bool found = false;
  ASN1_OBJECT* spc = OBJ_txt2obj(SpcIndirectDataOid, 1);
  PKCS7* content = PKCS7_type_is_signed(p7) && p7->d.sign ? p7->d.sign->contents : nullptr;
  if (spc && content && content->type && OBJ_cmp(content->type, spc) == 0 && content->d.other &&
      content->d.other->type == V_ASN1_SEQUENCE) {
    // The whole SEQUENCE, its tag included: enter it, pass over `data`, and
    // decode the DigestInfo that follows.
    const ASN1_STRING* sequence = content->d.other->value.sequence;
    const unsigned char* at = ASN1_STRING_get0_data(sequence);
    long room = ASN1_STRING_length(sequence);
    const unsigned char* end = at + room;
    long length = 0;
    int tag = 0, xclass = 0;
    if (!(ASN1_get_object(&at, &length, &tag, &xclass, room) & 0x80) && tag == V_ASN1_SEQUENCE &&
        !(ASN1_get_object(&at, &length, &tag, &xclass, end - at) & 0x80) && length <= end - at) {
      at += length;
      if (X509_SIG* info = d2i_X509_SIG(nullptr, &at, end - at)) {
        const X509_ALGOR* algorithm = nullptr;
        const ASN1_OCTET_STRING* value = nullptr;
        X509_SIG_get0(info, &algorithm, &value);
        const ASN1_OBJECT* object = nullptr;
        X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
        *md = object ? EVP_get_digestbyobj(object) : nullptr;
        if (*md && value) {
          const unsigned char* bytes = ASN1_STRING_get0_data(value);
          digest.assign(bytes, bytes + ASN1_STRING_length(value));
          found = true;
        }
        X509_SIG_free(info);
      }
    }
  }
  ASN1_OBJECT_free(spc);
  PKCS7_free(p7);
  return found;
}

// Feeds the bytes [from, to) of `in` to the digest.
bool Feed(FILE* in, EVP_MD_CTX* context, int64_t from, int64_t to) {
  static unsigned char buffer[65536];
  if (fseeko(in, from, SEEK_SET) != 0) return false;
  while (from < to) {
    size_t want = static_cast<size_t>(to - from < int64_t{sizeof buffer} ? to - from : int64_t{sizeof buffer});
    if (fread(buffer, 1, want, in) != want) return false;
    if (EVP_DigestUpdate(context, buffer, want) != 1) return false;
    from += static_cast<int64_t>(want);
  }
  return true;
}

SignatureCheck Unreadable(const char* why) {
  SignatureCheck check;
  check.verdict = DigestVerdict::Unreadable;
  BoundedCopy(check.detail, sizeof check.detail, why);
  return check;
}

SignatureCheck Check(FILE* in) {
  if (fseeko(in, 0, SEEK_END) != 0) return Unreadable("the file cannot be read");
  int64_t fileSize = ftello(in);
  Layout layout;
  if (!ReadLayout(in, fileSize, layout)) return Unreadable("the image names no certificate table inside the file");
  unsigned char entry[8];
  if (fseeko(in, layout.table, SEEK_SET) != 0 || fread(entry, 1, sizeof entry, in) != sizeof entry) {
    return Unreadable("the certificate table cannot be read");
  }
  int64_t entryLength = Little(entry, 4);
  if (Little(entry + 6, 2) != PkcsSignedData || entryLength <= 8 || entryLength > layout.tableSize) {
    return Unreadable("the certificate table's first entry is not PKCS#7 signed data");
  }
  std::vector<unsigned char> der(static_cast<size_t>(entryLength - 8));
  if (fread(der.data(), 1, der.size(), in) != der.size()) return Unreadable("the certificate table cannot be read");
  const EVP_MD* md = nullptr;
  std::vector<unsigned char> signedDigest;
  if (!SignedDigest(der, &md, signedDigest)) {
    return Unreadable("its PKCS#7 signed data holds no Authenticode image digest");
  }
  SignatureCheck check;
  BoundedCopy(check.algorithm, sizeof check.algorithm, EVP_MD_get0_name(md));
  unsigned char computed[EVP_MAX_MD_SIZE];
  unsigned int computedSize = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool read = context && EVP_DigestInit_ex(context, md, nullptr) == 1 &&
              Feed(in, context, 0, layout.checksum) && Feed(in, context, layout.checksum + 4, layout.entry) &&
              Feed(in, context, layout.entry + 8, layout.table) &&
              Feed(in, context, layout.table + layout.tableSize, fileSize) &&
              EVP_DigestFinal_ex(context, computed, &computedSize) == 1;
  EVP_MD_CTX_free(context);
  if (!read) return Unreadable("the file cannot be read");
  bool same = computedSize == signedDigest.size();
  for (unsigned int i = 0; same && i < computedSize; ++i) same = computed[i] == signedDigest[i];
  check.verdict = same ? DigestVerdict::Matches : DigestVerdict::Differs;
  return check;
}

}  // namespace

SignatureCheck CheckImageDigest(const char* file) {
  FILE* in = OpenFile(file, "rb");
  if (!in) return Unreadable("the file cannot be opened");
  SignatureCheck check = Check(in);
  fclose(in);
  return check;
}

#else

SignatureCheck CheckImageDigest(const char*) { return SignatureCheck{}; }

#endif
