// Discovery sources of the stub: the current user's registry (read only),
// file attributes, and version resources read through version.dll loaded from
// the system folder (platform/win32/system_libraries.h).
#include <windows.h>

#include <cstdlib>

#include "locate/discovery_sources.h"
#include "platform/win32/system_libraries.h"

namespace {

HKEY AsKey(KeyRef key) { return static_cast<HKEY>(key); }

class Win32Discovery final : public DiscoverySources {
 public:
  KeyRef CurrentUserKey() override { return HKEY_CURRENT_USER; }

  int OpenKey(KeyRef parent, const char* name, KeyRef* key) override {
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(AsKey(parent), name, 0, KEY_READ, &opened);
    *key = opened;
    return static_cast<int>(result);
  }

  int EnumKey(KeyRef key, uint32_t index, char* name, uint32_t* size) override {
    DWORD room = *size;
    LONG result = RegEnumKeyExA(AsKey(key), index, name, &room, nullptr, nullptr, nullptr,
                                nullptr);
    *size = room;
    return static_cast<int>(result);
  }

  int QueryValue(KeyRef key, const char* name, void* data, uint32_t* size) override {
    DWORD room = *size;
    LONG result = RegQueryValueExA(AsKey(key), name, nullptr, nullptr,
                                   static_cast<BYTE*>(data), &room);
    *size = room;
    return static_cast<int>(result);
  }

  void CloseKey(KeyRef key) override { RegCloseKey(AsKey(key)); }

  uint32_t FileAttributes(const char* path) override { return GetFileAttributesA(path); }

  uint32_t VersionInfoSize(const char* path) override {
    DWORD handle = 0;
    return SysGetFileVersionInfoSizeA(path, &handle);
  }

  bool ReadVersionInfo(const char* path, uint32_t size, void* block) override {
    return SysGetFileVersionInfoA(path, 0, size, block) != FALSE;
  }

  bool QueryVersionValue(const void* block, const char* subBlock, const void** value,
                         uint32_t* length) override {
    void* found = nullptr;
    UINT count = 0;
    if (!SysVerQueryValueA(block, subBlock, &found, &count)) return false;
    *value = found;
    *length = count;
    return true;
  }

  void* Allocate(size_t size) override { return std::malloc(size); }
  void Free(void* block) override { std::free(block); }
};

Win32Discovery defaultSources;  // stateless; constant-initialised, so usable at any time

}  // namespace

DiscoverySources& DefaultDiscovery() { return defaultSources; }
