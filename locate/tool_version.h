// The version rule: which installed copies of the tool are accepted. A copy
// is taken when the number at the start of its ProductVersion text is at
// least the minimum version; discovery, browsing and the refusal text all
// come from here.
#pragma once

#define QX_MIN_TOOL_VERSION 7.0
#define QX_TEXT_OF(value) #value
#define QX_TEXT(value) QX_TEXT_OF(value)

inline constexpr double MinToolVersion = QX_MIN_TOOL_VERSION;             // lowest version accepted
inline constexpr char MinToolVersionText[] = QX_TEXT(QX_MIN_TOOL_VERSION);  // the same, as shown

// The number at the start of a version text, read as a decimal floating-point
// number (leading white space, sign, digits, point, fraction, exponent); 0
// when the text does not begin with one.
double VersionNumber(const char* text);

// True when a copy with this ProductVersion text is accepted.
bool IsAcceptedToolVersion(const char* versionText);
