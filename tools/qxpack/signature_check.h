// The image digest of a signed package: the Authenticode digest of the file
// (every byte but the image's checksum field, its certificate-table
// directory entry and the certificate table itself) computed anew and
// compared with the one the signature carries (the digest of the
// SpcIndirectDataContent in the PKCS#7 signed data of the table's first
// entry), with the digest algorithm the signature names. Whether the signer's
// certificate chain and time stamp are trusted is not judged here.
#pragma once

enum class DigestVerdict {
  Matches,     // the signature's digest is the file's
  Differs,     // the file was changed after signing
  Unreadable,  // no Authenticode signature can be read from the table
  NotChecked,  // this build cannot check (no libcrypto)
};

struct SignatureCheck {
  DigestVerdict verdict = DigestVerdict::NotChecked;
  char algorithm[32] = {};  // the signature's digest algorithm, e.g. "SHA256"
  char detail[160] = {};    // Unreadable: what is wrong
};

// Checks the signature of the signed package `file`.
SignatureCheck CheckImageDigest(const char* file);

// True when the image of `file` names a certificate table inside the file.
bool NamesCertificateTable(const char* file);
