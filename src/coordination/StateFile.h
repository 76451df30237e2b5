#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavrin {

// The file in which one owner (the coordinator, a role) keeps the latest
// value of each state it propagated, so that it starts from them again
// after a restart.
//
// Written crash-safely, in the write-ahead-copy-and-rename idiom: the whole
// text goes to a new file beside it, which is fsynced, renamed over the old
// one and followed by an fsync of the directory. After a crash at any point
// the file holds the values of the last write that returned, or of the one
// that was under way; never a part of one.
//
// The text, version 1:
//   tavrin owner state 1\n
//   owner <n> <owner's name>\n
//   state <n> <state name> <n> <value>\n      one line per state
//   end <number of states> <FNV-1a 64 of all the text before "end", in hex>\n
// each <n> the byte length of the field after it, so a name or value may
// hold any bytes, line feeds included. A file that does not read so (torn,
// damaged, foreign, of another version) is never taken for an owner's
// state, nor written over: read says why.
class StateFile {
public:
  using Values = std::vector<std::pair<std::string, std::string>>;

  static constexpr const char* kSuffix = ".state";
  // Beside the file while a write is under way; never read.
  static constexpr const char* kNewSuffix = ".new";
  static constexpr int kVersion = 1;

  // The name of owner's file in its directory: the name with every byte
  // other than a letter, a digit, '-' or '_' written as %XX, so that no
  // name leads out of the directory ('/', "..") or onto another owner's
  // file, followed by kSuffix. A name too long for a file name keeps its
  // first bytes and ends in '~' and a hash of the whole (the file names its
  // owner in full, which read checks).
  static std::string fileNameOf(const std::string& owner);
  // The owner whose file fileName is, "" when it is no such name (or one
  // cut short).
  static std::string ownerOfFileName(const std::string& fileName);

  StateFile(std::string directory, std::string owner);
  const std::string& path() const { return path_; }
  const std::string& owner() const { return owner_; }

  struct Reading {
    // False when there is no file: the owner has kept nothing yet.
    bool found = false;
    // The owner the file names, once its head could be read.
    std::string owner;
    Values values;
    // Why the file cannot be taken for its owner's state; "" when it can.
    std::string problem;
  };
  // The file at path, as it stands.
  static Reading read(const std::string& path);
  // This owner's file; a file that names another owner is a problem.
  Reading read() const;

  // Puts values on disk in place of what the file held: "" once they are
  // there, otherwise the system's reason (the file keeps what it held).
  std::string write(const Values& values) const;

  // The file's text for owner and values, and the reading of a text.
  static std::string textOf(const std::string& owner, const Values& values);
  static Reading parse(const std::string& text);

private:
  std::string directory;
  std::string owner_;
  std::string path_;
};

}  // namespace tavrin
