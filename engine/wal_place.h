// Where the write-ahead log of a database file lives: a file beside it,
// `<name>-wal`, with the database file's permissions. Tests supply their
// own place to put the log in memory.
#pragma once

#include <memory>
#include <string>

#include "engine/storage.h"

namespace ZorvikCore {

class IWalPlace {
 public:
  virtual ~IWalPlace() = default;
  // The log an earlier holder of the file left, or null when there is none.
  // One that is there but cannot be opened for writing raises the sharing
  // code (-3032): it must be replayed before the file can be read.
  virtual std::unique_ptr<IPositionedStorage> OpenExisting() = 0;
  // A new empty log, or null when none can be made (a read-only folder):
  // the database is then written directly.
  virtual std::unique_ptr<IPositionedStorage> Create() = 0;
  // Removes the log once its storage is gone; raises when it cannot.
  virtual void Remove() = 0;
  // Keeps a log that was written for another file out of the way, once its
  // storage is gone, so that it is never replayed into this one; raises
  // when it cannot.
  virtual void SetAside() = 0;
};

// The log beside the database file at `database_path` (a path of the file
// layer).
class FileWalPlace final : public IWalPlace {
 public:
  explicit FileWalPlace(std::string database_path);
  std::unique_ptr<IPositionedStorage> OpenExisting() override;
  std::unique_ptr<IPositionedStorage> Create() override;
  void Remove() override;
  // Renamed to `<log>.foreign`, or `<log>.foreign-N` with the first N from 2
  // that is free.
  void SetAside() override;

  // The log's path for a database path.
  static std::string LogPath(const std::string& database_path) { return database_path + "-wal"; }
  // Where SetAside puts the log, from the `n`th name on.
  static std::string AsidePath(const std::string& database_path, int n) {
    return LogPath(database_path) + ".foreign" + (n > 1 ? "-" + std::to_string(n) : std::string());
  }

 private:
  std::string database_path_;
  std::string path_;
};

}  // namespace ZorvikCore
