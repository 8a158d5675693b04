// The open an object is bound to. The database object makes one token per
// open; each file, index, record and vrac object bound to that open keeps a
// counted reference to it. Close and the database object's destructor mark
// it ended: the engine is freed then and the handle may name a database
// opened since, so an object holding an ended token answers -2013 and
// touches neither the engine nor the objects of the open.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/czorvik.h"

class CZVDATABASE;

class OpenToken {
 public:
  OpenToken(CZVDATABASE& database, int16_t handle, ZorvikCore::CZORVIK& engine)
      : database_(&database), handle_(handle), engine_(&engine) {}
  OpenToken(const OpenToken&) = delete;
  OpenToken& operator=(const OpenToken&) = delete;

  bool Ended() const { return ended_; }
  void End() noexcept { ended_ = true; }
  // -2013 once ended.
  CZVDATABASE& Database() const;
  int16_t Handle() const;
  ZorvikCore::CZORVIK& Engine() const;

 private:
  CZVDATABASE* database_;
  int16_t handle_;
  ZorvikCore::CZORVIK* engine_;
  bool ended_ = false;
};

// What a bound object keeps of its open. Without a token, or with an ended
// one, the object counts as unbound: every accessor raises -2013.
class OpenBinding {
 public:
  OpenBinding() = default;
  // The database's current open; unbound for null or a closed database.
  explicit OpenBinding(const CZVDATABASE* database);

  bool IsBound() const { return token_ && !token_->Ended(); }
  // Bound to the live open of `database`.
  bool IsBoundTo(const CZVDATABASE& database) const;
  CZVDATABASE& Database() const { return Token().Database(); }
  int16_t Handle() const { return Token().Handle(); }
  ZorvikCore::CZORVIK& Engine() const { return Token().Engine(); }
  // The database or null, for a copy bound where this one is.
  CZVDATABASE* DatabaseOrNull() const { return IsBound() ? &token_->Database() : nullptr; }
  void Reset() { token_.reset(); }

 private:
  const OpenToken& Token() const;

  std::shared_ptr<const OpenToken> token_;
};
