// The native implementation of the platform seam, for tests and qxpack on
// POSIX systems. Paths: "\\" in a path is taken as a folder separator and
// mapped to "/", so names stored with either separator land in folders as on
// Windows. Window calls do nothing here; message boxes go to stderr.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "archive/dos_time.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/texts.h"

struct PlatformFile {
  int fd;  // the open descriptor
};

namespace {

// A path with every "\\" turned into "/", in memory of its own (freed by the
// destructor); empty when no memory is left.
class NativePath {
 public:
  explicit NativePath(const char* path) {
    size_t length = strlen(path);
    text = static_cast<char*>(malloc(length + 1));
    if (!text) return;
    for (size_t i = 0; i <= length; ++i) text[i] = path[i] == '\\' ? '/' : path[i];
  }
  ~NativePath() { free(text); }
  const char* get() const { return text ? text : ""; }
  bool ok() const { return text != nullptr; }
  NativePath(const NativePath&) = delete;
  NativePath& operator=(const NativePath&) = delete;

 private:
  char* text;
};

class PosixPlatform final : public Platform {
 public:
  int Open(const char* path, bool writable, PlatformFile** file) override {
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    int fd = open(native.get(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return errno;
    return Wrap(fd, file);
  }

  int Create(const char* path, bool exclusive, PlatformFile** file) override {
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    int fd = open(native.get(), flags, 0666);
    if (fd < 0) return errno;
    return Wrap(fd, file);
  }

  int Read(PlatformFile* file, void* buffer, int32_t size, int32_t* done) override {
    *done = 0;
    for (;;) {
      ssize_t n = read(file->fd, buffer, static_cast<size_t>(size));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      *done = static_cast<int32_t>(n);
      return 0;
    }
  }

  int Write(PlatformFile* file, const void* buffer, int32_t size, int32_t* done) override {
    const char* p = static_cast<const char*>(buffer);
    int32_t total = 0;
    while (total < size) {
      ssize_t n = write(file->fd, p + total, static_cast<size_t>(size - total));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *done = total;
        return errno;
      }
      if (n == 0) break;
      total += static_cast<int32_t>(n);
    }
    *done = total;
    return total == size ? 0 : ErrNoSpace;
  }

  int Seek(PlatformFile* file, int64_t position) override {
    if (lseek(file->fd, static_cast<off_t>(position), SEEK_SET) < 0) return errno;
    return 0;
  }

  int Size(PlatformFile* file, int64_t* size) override {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return errno;
    *size = st.st_size;
    return 0;
  }

  // The seam hands the DOS date and time over in UTC already.
  int SetTime(PlatformFile* file, uint16_t dosDate, uint16_t dosTime) override {
    int64_t seconds = 0;
    if (!DosSeconds(dosDate, dosTime, &seconds)) return ErrInvalid;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time stays
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
    if (futimens(file->fd, times) != 0) return errno;
    return 0;
  }

  // The rule of SetAttributes below, on the open descriptor.
  int SetOpenAttributes(PlatformFile* file, uint32_t attributes) override {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return errno;
    mode_t old = st.st_mode & 07777;
    mode_t mode = (attributes & AttrReadOnly) ? old & static_cast<mode_t>(~0222) : old | S_IWUSR;
    if (mode == old) return 0;
    return fchmod(file->fd, mode) == 0 ? 0 : errno;
  }

  int Close(PlatformFile* file) override {
    int result = close(file->fd) == 0 ? 0 : errno;
    delete file;
    return result;
  }

  int Remove(const char* path) override {
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    return unlink(native.get()) == 0 ? 0 : errno;
  }

  int MakeFolder(const char* path) override {
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    return mkdir(native.get(), 0777) == 0 ? 0 : errno;
  }

  // Only read-only has a native meaning: it clears the write bits. Any other
  // set of bits leaves the file as it is (a newly written file is writable
  // already, and deleting a file needs no write bit on it here).
  // Read-only is the absence of write bits; without it the owner may write
  // again (a file made writable keeps the group and other bits it had).
  int SetAttributes(const char* path, uint32_t attributes) override {
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    struct stat st;
    if (stat(native.get(), &st) != 0) return errno;
    mode_t old = st.st_mode & 07777;
    mode_t mode = (attributes & AttrReadOnly) ? old & static_cast<mode_t>(~0222) : old | S_IWUSR;
    if (mode == old) return 0;
    return chmod(native.get(), mode) == 0 ? 0 : errno;
  }

  int GetAttributes(const char* path, uint32_t* attributes) override {
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    struct stat st;
    if (stat(native.get(), &st) != 0) return errno;
    uint32_t bits = 0;
    if (S_ISDIR(st.st_mode)) bits |= AttrDirectory;
    if (!(st.st_mode & S_IWUSR)) bits |= AttrReadOnly;
    *attributes = bits ? bits : AttrNormal;
    return 0;
  }

  int32_t TimeZoneBias() override {
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) return 0;
    return static_cast<int32_t>(-local.tm_gmtoff / 60);
  }

  void PumpMessages() override {}
  void SetWindowTextTo(WindowRef, const char*) override {}
  void SendWindowMessage(WindowRef, uint32_t, uintptr_t, intptr_t) override {}

  void ShowMessage(const char* text, const char* caption) override {
    fprintf(stderr, "%s: %s\n", caption ? caption : ErrorCaption, text ? text : "");
  }

  // POSIX names are UTF-8 already; names stored by Windows in its ANSI code
  // page are read as Windows-1252, the code page of Western systems.
  int AnsiToUtf8(const char* ansi, size_t length, char* utf8, size_t room, size_t* written) override {
    return Windows1252ToUtf8(ansi, length, utf8, room, written) ? ErrNone : ErrNoSpace;
  }

  void* Allocate(size_t size) override { return malloc(size ? size : 1); }
  void Free(void* block) override { free(block); }

 private:
  static int Wrap(int fd, PlatformFile** file) {
    PlatformFile* wrapped = new (std::nothrow) PlatformFile{fd};
    if (!wrapped) {
      close(fd);
      return ErrNoMemory;
    }
    *file = wrapped;
    return 0;
  }
};

}  // namespace

Platform& DefaultPlatform() {
  static PosixPlatform platform;
  return platform;
}
