/*
 * Answers whether a command may write a given output path, and holds off a second command while it
 * does. The checks go through stat, so links are followed and files are compared by device and
 * inode; the refusal text is built from them, file kind first. The lock is an flock on a file of
 * its own: Acquire opens it, locks it and then confirms that the name still leads to the locked
 * file.
 */
#include "cli/output_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Kwe::Fluvix::Cli {

namespace fs = std::filesystem;

std::optional<FileId> IdOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::string NotARegularFile(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

std::optional<std::string> SameFileAmong(const fs::path& p, const std::vector<std::string>& inputs) {
  const auto id = IdOf(p);
  // A path that leads to no file must leave here: two empty ids compare equal, so a missing input
  // would otherwise pass for the missing output.
  if (!id) return std::nullopt;
  for (const std::string& in : inputs)
    if (IdOf(in) == id) return in;
  return std::nullopt;
}

std::string WhichIsRead(const fs::path& p, const std::string& in, const std::string& reader) {
  std::error_code ec;
  // Compared as text, with dots resolved but links not: out/../a.csv and a.csv are one name, while
  // a link to a.csv gets the wording that names the input.
  const bool named = fs::absolute(p, ec).lexically_normal() == fs::absolute(in, ec).lexically_normal();
  return named ? "a file " + reader + " reads" : in + ", which " + reader + " reads";
}

std::string RefuseOutputFile(const fs::path& p, const std::string& option, const std::vector<std::string>& inputs,
                             const std::string& reader) {
  if (const std::string kind = NotARegularFile(p); !kind.empty())
    return option + " " + p.string() + " is " + kind + ", not a regular file; give a new file or a regular one";
  if (const auto in = SameFileAmong(p, inputs))
    return option + " " + p.string() + " is " + WhichIsRead(p, *in, reader) + "; write elsewhere";
  return "";
}

OutputLock::~OutputLock() {
  // Unlink comes before close, which ends the lock: in the other order, another command could lock
  // the file in between and then lose its name.
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

OutputLock::Result OutputLock::Acquire(const fs::path& path, std::string& holder, std::string& reason) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    // O_NONBLOCK: a pipe under the lock's name must not hang the command; it is refused below.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
      reason = std::strerror(errno);
      return Result::Unavailable;
    }
    struct stat mine {};
    if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
      ::close(fd);
      reason = "it is not a regular file";
      return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Kept at once, since pread and close may change errno.
      const int e = errno;
      char buf[32] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      ::close(fd);
      if (e != EWOULDBLOCK) {
        reason = std::strerror(e);
        return Result::Unavailable;
      }
      holder = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
      return Result::Busy;
    }
    // The holder may have removed the file between our open and our lock: the lock counts only
    // on the file that has the name now.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      // The file is emptied first, or a shorter id would leave old digits behind: 99 written over
      // 12345 would be followed by a line with 45.
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds without the note of who holds it.
      }
      // The descriptor stays open, because closing it would drop the lock.
      fd_ = fd;
      path_ = path;
      return Result::Locked;
    }
    ::close(fd);
  }
  reason = "the lock file keeps changing";
  return Result::Unavailable;
}

}  // namespace Kwe::Fluvix::Cli
