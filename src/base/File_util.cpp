/*
 * Reads and writes whole text files through POSIX calls. Failures become FileMissing or FileError,
 * with an optional translated reason that names the path and the errno text. ReadFileText accepts
 * only regular files and reads to end of file. WriteFileAtomic writes a temporary file beside the
 * target, syncs and closes it, then renames it over the target, so the target holds either the old
 * content or the new.
 */
#include "base/File_util.h"

#include "base/App_tr.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// `what` is a text marked with VEXO_TR_NOOP; `err` is taken before anything else can change errno.
void SetReason(std::string *reason, const char *what, const std::string &path, int err) {
  // When reason is null, nothing is built.
  if (reason) *reason = AppTr("FileUtil", what) + " \"" + path + "\": " + std::strerror(err);
}

// Closes the descriptor when it goes out of scope.
struct FdGuard {
  int Fd = -1;
  ~FdGuard() {
    if (Fd >= 0) ::close(Fd);
  }
};

} // namespace

int vexo::ReadFileText(const std::string &path, std::string &text, std::string *reason) {
  text.clear();
  FdGuard fd;
  // Non-blocking open: a named pipe in the file's place must not hang the reader.
  fd.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd.Fd < 0) {
    // A missing file or a missing directory on the path gives FileMissing, with no reason set.
    if (errno == ENOENT || errno == ENOTDIR) return FileMissing;
    SetReason(reason, VEXO_TR_NOOP("FileUtil", "cannot open"), path, errno);
    return FileError;
  }
  struct stat st {};
  if (::fstat(fd.Fd, &st) != 0) {
    SetReason(reason, VEXO_TR_NOOP("FileUtil", "cannot read"), path, errno);
    return FileError;
  }
  // Directories, devices and pipes are refused after the open. strerror is not used for them
  // because errno holds no cause.
  if (!S_ISREG(st.st_mode)) {
    if (reason)
      *reason = AppTr("FileUtil", "cannot read") + " \"" + path + "\": " +
                (S_ISDIR(st.st_mode) ? AppTr("FileUtil", "is a directory")
                                     : AppTr("FileUtil", "not a regular file"));
    return FileError;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.Fd, buf, sizeof buf);
    if (n < 0) {
      // EINTR restarts the read. Any other error also clears the text read so far.
      if (errno == EINTR) continue;
      SetReason(reason, VEXO_TR_NOOP("FileUtil", "cannot read"), path, errno);
      text.clear();
      return FileError;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return FileOk;
}

int vexo::WriteFileAtomic(const std::string &path, const std::string &text, std::string *reason) {
  if (path.empty()) {
    if (reason) *reason = AppTr("FileUtil", "empty file name");
    return FileError;
  }
  // Follow a symbolic link so that the link stays and its target gets the new content.
  std::string target = path;
  {
    std::vector<char> resolved(PATH_MAX + 1);
    struct stat lst {};
    // Only a link that realpath can resolve is followed; otherwise the path itself is replaced.
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(path.c_str(), resolved.data()))
      target = resolved.data();
  }
  struct stat old {};
  bool hadOld = ::stat(target.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode)) {
    SetReason(reason, VEXO_TR_NOOP("FileUtil", "cannot write"), path, EISDIR);
    return FileError;
  }

  // The template is the target's full path plus ".tmp.XXXXXX", so the temporary file sits in the
  // same directory and the rename stays on one file system.
  std::vector<char> tmpl(target.begin(), target.end());
  const char suffix[] = ".tmp.XXXXXX";
  tmpl.insert(tmpl.end(), suffix, suffix + sizeof suffix); // includes the terminating zero
  FdGuard fd;
  fd.Fd = ::mkstemp(tmpl.data());
  if (fd.Fd < 0) {
    SetReason(reason, VEXO_TR_NOOP("FileUtil", "cannot create a file beside"), path, errno);
    return FileError;
  }
  std::string tmpPath(tmpl.data());
  auto fail = [&](const char *what) {
    // errno is saved before unlink can change it. Every failure after mkstemp removes the
    // temporary file.
    int err = errno;
    ::unlink(tmpPath.c_str());
    SetReason(reason, what, path, err);
    return FileError;
  };

  mode_t mode = 0;
  // An existing file keeps its permission bits. A new file gets 0666 minus the umask; for example,
  // umask 022 gives 0644. The umask can only be read by setting it, so it is set to 0 and restored
  // at once.
  if (hadOld) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd.Fd, mode) != 0) return fail(VEXO_TR_NOOP("FileUtil", "cannot set permissions for"));

  const char *p = text.data();
  size_t left = text.size();
  // write may store fewer bytes than asked; the loop continues from where it stopped.
  while (left > 0) {
    ssize_t n = ::write(fd.Fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(VEXO_TR_NOOP("FileUtil", "cannot write"));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // fsync before the rename puts the data on disk before the name points at it.
  if (::fsync(fd.Fd) != 0) return fail(VEXO_TR_NOOP("FileUtil", "cannot flush"));
  int closed = ::close(fd.Fd);
  // Fd is set to -1 so that FdGuard does not close the descriptor a second time.
  fd.Fd = -1;
  if (closed != 0) return fail(VEXO_TR_NOOP("FileUtil", "cannot close"));
  if (::rename(tmpPath.c_str(), target.c_str()) != 0) return fail(VEXO_TR_NOOP("FileUtil", "cannot replace"));
  return FileOk;
}
