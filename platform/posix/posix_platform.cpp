// The native implementation of the platform seam, for tests and qxpack on
// POSIX systems. Paths: "\\" in a path is taken as a folder separator and
// mapped to "/", so names stored with either separator land in folders as on
// Windows. Window calls do nothing here; message boxes go to stderr.
// Nothing is ever written through a symbolic link: a link where a file or
// folder is to be made is replaced, as unzip does, and attributes are neither
// read nor set through one. A package on a read-only mount still opens.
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
  char* edit() { return text; }  // only once ok() said there is a text
  bool ok() const { return text != nullptr; }
  NativePath(const NativePath&) = delete;
  NativePath& operator=(const NativePath&) = delete;

 private:
  char* text;
};

bool IsLink(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// The folder part of the last relative path found free of links: files are
// mostly written one folder after another, so its folders are not looked at
// again. Only this program makes folders in the tree it writes, and it never
// makes a link, so a folder once free of links stays so for one run; a run
// begins by opening its archive, which forgets the folder (the next run may
// write into another working folder).
char* checkedFolder = nullptr;
size_t checkedLength = 0;

// True when `folder` is one of the folders of the last path found free of links.
bool KnownFreeOfLinks(const char* folder) {
  size_t n = strlen(folder);
  return n <= checkedLength && memcmp(folder, checkedFolder, n) == 0 &&
         (n == checkedLength || checkedFolder[n] == '/');
}

// Removes every link among the folders of a relative path (an absolute path
// names a place the user chose, links and all). True when one was removed:
// the folders are then missing, and the caller makes them as it does for
// any missing folder.
bool RemoveLinkedFolders(char* path) {
  if (path[0] == '/') return false;
  size_t folderLength = 0;  // up to the last separator
  for (size_t i = 0; path[i]; ++i) {
    if (path[i] == '/') folderLength = i;
  }
  // The folders shared with the last path checked, whole components only:
  // path[0, shared) is one of them.
  size_t shared = 0;
  for (size_t i = 1; i <= folderLength && i <= checkedLength; ++i) {
    if (path[i - 1] != checkedFolder[i - 1]) break;
    if (path[i] == '/' && (i == checkedLength || checkedFolder[i] == '/')) shared = i;
  }
  for (size_t i = shared + 1; i <= folderLength; ++i) {
    if (path[i] != '/') continue;
    path[i] = '\0';
    bool linked = IsLink(path) && unlink(path) == 0;
    path[i] = '/';
    if (linked) return true;
  }
  char* copy = static_cast<char*>(realloc(checkedFolder, folderLength + 1));
  if (copy) {
    memcpy(copy, path, folderLength);
    copy[folderLength] = '\0';
    checkedFolder = copy;
    checkedLength = folderLength;
  }
  return false;
}

class PosixPlatform final : public Platform {
 public:
  int Open(const char* path, bool writable, PlatformFile** file) override {
    checkedLength = 0;
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    int fd = open(native.get(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    // A read-only mount, a file the system will not let us write or a running
    // program: all refuse writing as access denied does, so the caller falls
    // back to reading.
    if (fd < 0 && writable && (errno == EROFS || errno == EPERM || errno == ETXTBSY)) return ErrAccess;
    if (fd < 0) return errno;
    return Wrap(fd, file);
  }

  int Create(const char* path, bool exclusive, PlatformFile** file) override {
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    // A linked folder on the way reads as a missing one (it is removed), so
    // the caller makes real folders; a link in the file's place is removed.
    if (RemoveLinkedFolders(native.edit())) return ErrNotFound;
    int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : 0);
    int fd = open(native.get(), flags, 0666);
    if (fd < 0 && errno == ELOOP && !exclusive && IsLink(native.get())) {
      if (unlink(native.get()) != 0) return errno;
      fd = open(native.get(), flags, 0666);
    }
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
    if (mkdir(native.get(), 0777) == 0) return 0;
    if (errno != EEXIST || KnownFreeOfLinks(native.get()) || !IsLink(native.get())) return errno;
    // A link in the folder's place is replaced by the folder.
    if (unlink(native.get()) != 0) return errno;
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
    if (lstat(native.get(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return 0;  // a link has no attributes to set
    mode_t old = st.st_mode & 07777;
    mode_t mode = (attributes & AttrReadOnly) ? old & static_cast<mode_t>(~0222) : old | S_IWUSR;
    if (mode == old) return 0;
    return chmod(native.get(), mode) == 0 ? 0 : errno;
  }

  int GetAttributes(const char* path, uint32_t* attributes) override {
    NativePath native(path);
    if (!native.ok()) return ErrNoMemory;
    struct stat st;
    if (lstat(native.get(), &st) != 0) return errno;
    uint32_t bits = 0;
    if (S_ISDIR(st.st_mode)) bits |= AttrDirectory;
    if (!(st.st_mode & S_IWUSR)) bits |= AttrReadOnly;
    *attributes = bits ? bits : AttrNormal;
    return 0;
  }

  void Pause(uint32_t milliseconds) override {
    timespec wait = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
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
