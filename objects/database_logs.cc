// The database's change-log iterators and its log of removed records.
#include <cstring>

#include "foundation/failinfo.h"
#include "foundation/sdate.h"
#include "objects/database_impl.h"
#include "objects/guid_forms.h"
#include "objects/object_op_codes.h"
#include "objects/zv_file.h"
#include "objects/zv_log.h"

namespace {

// The library's own iterator objects.
class DatabaseLogIterator : public CZVLOGITERATOR {
 public:
  // The flag is 0 for the change log and 1 for the log of removed records.
  DatabaseLogIterator(CZVDATABASE& database, int removed) : CZVLOGITERATOR(database, removed) {}
};

}  // namespace

CZVLOGITERATOR* CDATABASEZORVIKIMPL::CreateLogIterator() {
  // Called only for its check: a closed database raises before an iterator is allocated.
  OpenEngine();
  return new DatabaseLogIterator(*owner_, 0);
}

CZVLOGITERATOR* CDATABASEZORVIKIMPL::CreateRmvLogIterator() {
  OpenEngine();
  return new DatabaseLogIterator(*owner_, 1);
}

void CDATABASEZORVIKIMPL::AddRmvLog(const CZVLOG& log) {
  Call(opcode::kOpAddRmvLog, [&](ZorvikCore::CZORVIK& e) {
    // Not in any list yet, and of no record.
    ZorvikCore::LOGENTRY entry;
    entry.operation = static_cast<uint16_t>(log.GetOperation());
    entry.date = log.GetModification();
    entry.creator = static_cast<uint32_t>(log.GetCreator());
    // The cast is needed because GetSite() cannot be called on a const log.
    const ZorvikCore::GUID engine_site = EngineGuid(const_cast<CZVLOG&>(log).GetSite());
    const int16_t slot = e.FindSite(&engine_site);
    // The entry stores a slot number, not the GUID: a site found in slot 3 is stored as 3, and one
    // without a slot, for which FindSite answers below 0, as kLogSiteHere.
    entry.site = slot < 0 ? ZorvikCore::kLogSiteHere : static_cast<uint16_t>(slot);
    entry.sequence = static_cast<uint32_t>(log.GetReplication());
    // The key is written straight into the entry, so it has to be filled before the entry is
    // handed over.
    log.GetExternalIdentifiant(entry.key.data());
    e.AddRmvLog(log.GetFile().GetFileNum(), &entry);
  });
}
