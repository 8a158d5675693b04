// One change of the database file, whole or not at all: the bytes every
// write replaces are kept until the change is committed, and a change that
// ends without its commit (an error was raised) writes them back and reloads
// what the engine object holds of the file, so that the file and the object
// are as they were before the change began.
#pragma once

#include <cstdint>

#include "engine/czvlocal.h"

namespace ZorvikCore::ZorvikFile {

class ChangeScope {
 public:
  // `dossier` false: the change is on a temporary file only and is not
  // recorded. A scope inside another one leaves the recording to it.
  ChangeScope(CZVLOCAL& engine, bool dossier);
  ~ChangeScope();
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;

  void Commit();

 private:
  void Rollback() noexcept;
  void End() noexcept;

  CZVLOCAL& engine_;
  bool active_ = false;
  // Whether the cache takes part in the change.
  bool cached_ = false;
};

}  // namespace ZorvikCore::ZorvikFile
