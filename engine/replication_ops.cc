// The base's replication number and identifier, its links to other
// databases, the formula and creator of auxiliary fields, and the site and
// subscription tables: each change is made in memory by its rule and written
// to the file in one change, or neither.
#include <cstring>
#include <string>
#include <vector>

#include "engine/change_scope.h"
#include "engine/czvlocal.h"
#include "engine/engine_errors.h"
#include "engine/record_access.h"
#include "engine/string_cells.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/char_convert.h"
#include "foundation/failinfo.h"
#include "foundation/guarded.h"
#include "foundation/table_layouts.h"

namespace ZorvikCore::ZorvikFile {

namespace {

namespace Def = AuxDefLayout;

constexpr uint16_t kHasFormula = 0x0001;
// The longest link path a path record holds with its zero.
constexpr size_t kMostLinkPath = kPathSize - 1;
constexpr uint16_t kFormulaRoom = kMaxStringText + 1;

}  // namespace

void CZVLOCAL::ChangeSideTables(const std::function<void()>& body) {
  // What the body reads first belongs to the change too.
  ChangeGuard one_change(*this);
  ChangeScope change(*this, true);
  const auto links = base_links_;
  const auto sites = sites_;
  const auto subscriptions = subscriptions_;
  const auto defs = aux_defs_;
  const FAILINFO err = CatchFailure(body);
  if (err.GetErreur() != 0) {
    // The file has its bytes back; the tables are put back with it.
    base_links_ = links, sites_ = sites, subscriptions_ = subscriptions, aux_defs_ = defs;
    throw err;
  }
  PagesOf(*this).GetFileStorage(0).Flush();
  change.Commit();
}

// --- Replication number and identifier ---------------------------------------

void CZVLOCAL::BaseReplicate() {
  PageLayer& pages = PagesOf(*this);
  AllocationGuard guard(*this);
  // Versions before the number keep reading 1, and so does the engine.
  pages.SetReplication(pages.Cached().replication + 1);
}

uint32_t CZVLOCAL::GetBaseReplication() { return PagesOf(*this).Cached().replication; }

void CZVLOCAL::SetBaseReplication(uint32_t replication) {
  // Under the guard BaseReplicate takes: an increment between its read and
  // its write would otherwise undo this setting.
  AllocationGuard guard(*this);
  PagesOf(*this).SetReplication(replication);
}

void CZVLOCAL::SetBaseGUID(const GUID* guid) {
  FailNull(guid);
  PageLayer& pages = PagesOf(*this);
  std::array<uint8_t, StateLayout::kGuidSize> bytes{};
  std::memcpy(bytes.data(), guid->bytes.data(), bytes.size());
  pages.SetGuid(bytes);
  // The engine's copy follows what the file keeps: nothing before 0x60000.
  if (ZorvikCore::HasSites(header_.version)) SetDatabaseGuid(*guid);
}

// --- Links to other databases ---------------------------------------------------

void CZVLOCAL::SetBaseLink(uint32_t link, const char* path) {
  if (!HasBaseLinks()) Raise(kErrUnavailable);
  // Number 0 marks a free entry: a link under it would be overwritten by the
  // next new link.
  if (link == 0) Raise(kErrUnavailable);
  if (path && strnlen(path, kPathSize) > kMostLinkPath) Raise(kErrStringTooLong);
  BASELINK* found = nullptr;
  for (BASELINK& l : base_links_)
    if (l.number == link) found = &l;
  if (!found && !path) return;
  if (!found) {
    for (BASELINK& l : base_links_)
      if (!found && l.number == 0) found = &l;
    if (!found) Raise(kErrLinkTableFull);
  }
  ChangeSideTables([&] {
    *found = BASELINK{};
    if (path) {
      found->number = link;
      std::strncpy(found->path.path, path, kMostLinkPath);
    }
    WriteBaseLinks(PagesOf(*this));
  });
}

int16_t CZVLOCAL::GetBaseLink(uint32_t link, char* path) {
  if (!HasBaseLinks()) Raise(kErrUnavailable);
  FailNull(path);
  for (const BASELINK& l : base_links_)
    if (link != 0 && l.number == link) {
      std::memcpy(path, l.path.path, kPathSize);
      path[kMostLinkPath] = '\0';
      return 0;
    }
  return kStatusNotFound;
}

int16_t CZVLOCAL::GetBaseLinkNb() {
  int16_t n = 0;
  for (const BASELINK& l : base_links_) n += l.number != 0;
  return n;
}

int16_t CZVLOCAL::GetBaseLinkInd(int16_t n, uint32_t* link, char* path) {
  if (!HasBaseLinks()) Raise(kErrUnavailable);
  for (const BASELINK& l : base_links_) {
    if (l.number == 0 || n-- != 0) continue;
    if (link) *link = l.number;
    if (path) {
      std::memcpy(path, l.path.path, kPathSize);
      path[kMostLinkPath] = '\0';
    }
    return 0;
  }
  return kStatusNotFound;
}

// --- Formula and creator of an auxiliary field ----------------------------------

namespace {

// The definition of field `field` (from 1) of a permanent file, in the
// engine's table; -2430 when the file does not define it.
uint8_t* FieldDef(CZVLOCAL& e, int16_t file, int16_t field) {
  e.CheckFileNumber(file);
  if (CZORVIK::IsTempNumber(file)) Raise(kErrBadFileNumber);
  uint8_t* def = field >= 1 ? e.AuxDefAt(file, static_cast<int16_t>(field - 1)) : nullptr;
  if (!def) Raise(kErrUnavailable);
  return def;
}

// Formulas are stored from the version whose definitions have room for them.
void CheckFormulaVersion(const CZVLOCAL& e) {
  if (AuxFieldDefSize(e.Header().version) != Def::kSize) Raise(kErrUnavailable);
}

}  // namespace

void CZVLOCAL::SetAuxFieldFormule(int16_t file, int16_t field, const char* text) {
  CheckFormulaVersion(*this);
  uint8_t* def = FieldDef(*this, file, field);
  const uint16_t flags = LoadU16LE(def + Def::kFlags);
  const uint32_t cell = (flags & kHasFormula) ? LoadU32LE(def + Def::kFormula) : 0;
  std::string stored;
  if (text) {
    // Cut to what a string cell holds, then in the stored character set.
    stored.assign(text, strnlen(text, kMaxStringText));
    std::vector<char> buffer(stored.begin(), stored.end());
    buffer.resize(kFormulaRoom, '\0');
    CvtSetCStr(buffer.data(), kFormulaRoom);
    stored.assign(buffer.data(), strnlen(buffer.data(), kMaxStringText));
  } else if (cell == 0) {
    return;
  }
  const size_t at = static_cast<size_t>(def - aux_defs_.data());
  ChangeSideTables([&] {
    uint8_t* d = aux_defs_.data() + at;
    if (!text) {
      CellsOf(*this).FreeCellAt(cell);
      StoreU16LE(d + Def::kFlags, static_cast<uint16_t>(flags & ~kHasFormula));
      StoreU32LE(d + Def::kFormula, 0);
    } else {
      StringCells strings(CellsOf(*this));
      const uint32_t written = strings.ReplaceStringCell(cell, file, stored, [&](uint32_t position) {
        StoreU16LE(d + Def::kFlags, static_cast<uint16_t>(flags | kHasFormula));
        StoreU32LE(d + Def::kFormula, position);
        WriteAuxFieldTables(PagesOf(*this));
      });
      StoreU16LE(d + Def::kFlags, static_cast<uint16_t>(flags | kHasFormula));
      StoreU32LE(d + Def::kFormula, written);
    }
    WriteAuxFieldTables(PagesOf(*this));
  });
}

void CZVLOCAL::GetAuxFieldFormule(int16_t file, int16_t field, char* out) {
  CheckFormulaVersion(*this);
  FailNull(out);
  const uint8_t* def = FieldDef(*this, file, field);
  out[0] = '\0';
  if (!(LoadU16LE(def + Def::kFlags) & kHasFormula)) return;
  const std::string text = StringCells(CellsOf(*this)).ReadStringCell(LoadU32LE(def + Def::kFormula), file);
  std::vector<char> buffer(text.begin(), text.end());
  buffer.resize(kFormulaRoom, '\0');
  CvtGetCStr(buffer.data(), kFormulaRoom);
  std::memcpy(out, buffer.data(), strnlen(buffer.data(), kMaxStringText) + 1);
}

void CZVLOCAL::SetAuxFieldCreator(int16_t file, int16_t field, uint32_t creator) {
  uint8_t* def = FieldDef(*this, file, field);
  if (LoadU32LE(def + Def::kCreator) == creator) return;
  ChangeSideTables([&] {
    CZORVIK::SetAuxFieldCreator(file, static_cast<int16_t>(field - 1), creator);
    WriteAuxFieldTables(PagesOf(*this));
  });
}

// --- Sites and subscriptions ------------------------------------------------------

int16_t CZVLOCAL::SetSite(const GUID* guid, const char* name) {
  int16_t changed = 0;
  ChangeSideTables([&] {
    changed = CZORVIK::SetSite(guid, name);
    if (changed) WriteSites(PagesOf(*this));
  });
  return changed;
}

void CZVLOCAL::RmvSite(const GUID* guid) {
  ChangeSideTables([&] {
    CZORVIK::RmvSite(guid);
    WriteSites(PagesOf(*this));
    WriteSubscriptions(PagesOf(*this));
    LogOf(*this).PurgeLogEntries();
  });
}

int16_t CZVLOCAL::SetAbonnement(int16_t file, const GUID* guid, int32_t last) {
  int16_t changed = 0;
  ChangeSideTables([&] {
    changed = CZORVIK::SetAbonnement(file, guid, last);
    if (changed) WriteSubscriptions(PagesOf(*this));
  });
  return changed;
}

void CZVLOCAL::RmvAbonnement(int16_t file, const GUID* guid) {
  ChangeSideTables([&] {
    CZORVIK::RmvAbonnement(file, guid);
    WriteSubscriptions(PagesOf(*this));
    LogOf(*this).PurgeLogEntries();
  });
}

}  // namespace ZorvikCore::ZorvikFile
