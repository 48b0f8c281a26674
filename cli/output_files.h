#pragma once
// What every command checks before it writes a file: that the name is free or a regular file
// (a rename over a device or a pipe would replace it, a write into one would feed it), that it is
// none of the files the command reads, and that no other command writes it at the same time.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Kwe::Fluvix::Cli {

// Identity of a file (device and inode), to tell files apart whatever the names they go by.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};
// Follows symbolic links; nothing when the path leads to no file.
std::optional<FileId> IdOf(const std::filesystem::path& p);

// Empty when path names no file or a regular file (through links); else what it is, as "a named
// pipe (FIFO)", "a device", "a folder", "a socket".
std::string NotARegularFile(const std::filesystem::path& p);

// The first of inputs that is the file path names, by identity; nothing when none is (or path
// names no file yet).
std::optional<std::string> SameFileAmong(const std::filesystem::path& p, const std::vector<std::string>& inputs);

// "IN, which READER reads", or "a file READER reads" when path and IN are the same name.
std::string WhichIsRead(const std::filesystem::path& p, const std::string& in, const std::string& reader);

// Why an output file given by the user may not be written, as one line without the
// "fluvix: error: " prefix; empty when it may. `option` is how the user gave it ("--out"),
// `reader` who reads the inputs ("the import").
std::string RefuseOutputFile(const std::filesystem::path& p, const std::string& option,
                             const std::vector<std::string>& inputs, const std::string& reader);

// Advisory lock of what one command writes, held while it writes. The lock belongs to the process
// (flock), so a command that crashed leaves at most an unlocked file that the next one takes over;
// one that ends removes the file while it still holds the lock.
class OutputLock {
 public:
  OutputLock() = default;
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  ~OutputLock();

  enum class Result { Locked, Busy, Unavailable };
  // On Busy, holder is the process id the holder wrote into the file ("" if unknown); on
  // Unavailable (a file system without locks), reason says why.
  Result Acquire(const std::filesystem::path& path, std::string& holder, std::string& reason);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace Kwe::Fluvix::Cli
