// Sites, subscriptions and base links in memory, the base rules of the
// synchronisation brackets, and moving the side tables between the file
// and memory.
#include <algorithm>
#include <cstring>

#include "engine/czorvik.h"
#include "engine/engine_errors.h"
#include "engine/page.h"
#include "engine/stored_descriptors.h"
#include "engine/structure_converters.h"
#include "engine/table_layouts.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/failinfo.h"

namespace ZorvikCore {

namespace {

// The site that a null GUID stands for: fifteen zero bytes and a 1.
GUID PlaceholderGuid() {
  GUID g;
  g.bytes[15] = 1;
  return g;
}

// Clearing the whole field first keeps the tail of a longer old name out of the table that
// CopySites copies in full. The copy stops one byte short, so the last byte stays zero, and a null
// name gives an empty one.
void CopyName(char* to, const char* from) {
  std::memset(to, 0, kSiteNameSize);
  if (from) std::strncpy(to, from, kSiteNameSize - 1);
}

}  // namespace

// Free entries hold a null GUID, so a search with one would match a free entry. Mapping null to
// the placeholder first means that a lookup made with this key finds only an entry that was really
// set.
GUID CZORVIK::SiteKey(const GUID* guid) {
  return guid == nullptr || guid->IsNull() ? PlaceholderGuid() : *guid;
}

// --- Sites -------------------------------------------------------------------

void CZORVIK::CopySites(uint8_t* out) {
  if (!HasSites()) return;
  FailNull(out);
  // Free entries are copied too: a subscription names its site by slot number, so the table must
  // keep its holes.
  for (int i = 0; i < kSiteSlots; ++i) {
    uint8_t* entry = out + i * SiteLayout::kSize;
    std::memcpy(entry + SiteLayout::kGuid, sites_[i].guid.bytes.data(), 16);
    std::memcpy(entry + SiteLayout::kName, sites_[i].name, SiteLayout::kNameSize);
  }
}

// A placeholder entry counts as a site here. An empty vector gives 0 without an error, whereas
// GetAbonnementNb raises when its table is unavailable.
int16_t CZORVIK::GetSiteNb() {
  return static_cast<int16_t>(
      std::count_if(sites_.begin(), sites_.end(), [](const SITE& s) { return !s.guid.IsNull(); }));
}

int16_t CZORVIK::GetSiteInd(int16_t n, GUID* guid, char* name) {
  if (!HasSites()) Raise(kErrUnavailable);
  for (const SITE& s : sites_) {
    // n is a rank among the used entries, not a slot, and it falls only on used ones. With slots 0
    // and 2 in use and n = 1, slot 0 lowers n to 0, slot 1 is skipped untouched and slot 2 is the
    // answer.
    if (s.guid.IsNull() || n-- != 0) continue;
    if (guid) *guid = s.guid;
    if (name) std::memcpy(name, s.name, kSiteNameSize);
    return 0;
  }
  return kStatusNotFound;
}

int16_t CZORVIK::FindSite(const GUID* guid) {
  // -1 stands for this database itself, given as null or by its own GUID. It is answered before
  // the table is asked for, so it also works without a site table.
  if (guid == nullptr || guid->IsNull() || *guid == database_guid_) return -1;
  if (!HasSites()) Raise(kErrUnavailable);
  for (int i = 0; i < kSiteSlots; ++i)
    if (sites_[i].guid == *guid) return static_cast<int16_t>(i);
  Raise(kErrUnknownSite);
}

GUID CZORVIK::GetSiteGuid(int16_t slot) {
  // The reverse of FindSite: -1 gives a null GUID, which FindSite turns back into -1. A free slot
  // within the range gives a null GUID as well.
  if (slot == -1) return GUID{};
  if (!HasSites()) Raise(kErrUnavailable);
  if (slot < 0 || slot >= kSiteSlots) Raise(kErrUnknownSite);
  return sites_[slot].guid;
}

// Adds a site or renames a known one. Gives 1 when the table changed and 0 when it did not, and
// raises when a new site finds no entry.
int16_t CZORVIK::SetSite(const GUID* guid, const char* name) {
  if (!HasSites()) Raise(kErrUnavailable);
  const GUID key = SiteKey(guid);
  const GUID placeholder = PlaceholderGuid();
  int noted = -1;
  // The whole table is searched for the key before an entry is chosen; taking the first usable one
  // at once could store the same site twice.
  for (int i = 0; i < kSiteSlots; ++i) {
    SITE& s = sites_[i];
    if (s.guid == key) {
      if (!name) return 0;
      // Only the bytes that CopyName can keep are compared, so setting the same overlong name
      // again counts as no change.
      const bool changed = std::strncmp(s.name, name, kSiteNameSize - 1) != 0;
      CopyName(s.name, name);
      return changed ? 1 : 0;
    }
    if (s.guid == placeholder) noted = i;
  }
  // A placeholder entry gives way to a real site; otherwise a free entry.
  int slot = noted;
  if (slot < 0) {
    for (int i = 0; i < kSiteSlots && slot < 0; ++i)
      if (sites_[i].guid.IsNull()) slot = i;
  }
  if (slot < 0) Raise(kErrSiteTableFull);
  // The new GUID goes into the placeholder's own slot, so subscriptions move to the real site with
  // it. If the placeholder is in slot 3, those with site 3 now belong to the new GUID without
  // being rewritten.
  sites_[slot].guid = key;
  CopyName(sites_[slot].name, name);
  return 1;
}

void CZORVIK::RmvSite(const GUID* guid) {
  if (!HasSites()) Raise(kErrUnavailable);
  // A null GUID would match a free entry, not a site.
  if (guid == nullptr || guid->IsNull()) Raise(kErrUnknownSite);
  for (int i = 0; i < kSiteSlots; ++i) {
    if (!(sites_[i].guid == *guid)) continue;
    // The slot becomes free for SetSite to hand out again. Subscriptions that name it must go in
    // the same step, or the next site put there would inherit them.
    sites_[i] = SITE{};
    for (SUBSCRIPTION& sub : subscriptions_)
      if (sub.site == i) sub = SUBSCRIPTION{};
    return;
  }
  Raise(kErrUnknownSite);
}

// --- Subscriptions -------------------------------------------------------------

void CZORVIK::CopySubscriptions(uint8_t* out) {
  if (!HasSubscriptions()) return;
  FailNull(out);
  for (int i = 0; i < kSubscriptionSlots; ++i) {
    uint8_t* entry = out + i * SubscriptionLayout::kSize;
    // The fields are laid out little-endian here; WriteSubscriptions then runs CvtSubscription
    // over each entry to get the file form.
    StoreU16LE(entry + SubscriptionLayout::kSite, subscriptions_[i].site);
    StoreU32LE(entry + SubscriptionLayout::kLastSequence, subscriptions_[i].last);
    StoreU16LE(entry + SubscriptionLayout::kFile, subscriptions_[i].file);
  }
}

int32_t CZORVIK::GetAbonnementLastReplication(int16_t file, const GUID* guid) {
  if (!HasSites() || !HasSubscriptions()) Raise(kErrUnavailable);
  const GUID key = SiteKey(guid);
  for (const SUBSCRIPTION& sub : subscriptions_) {
    // The test for file 0 keeps a call with file 0 from matching a free entry. The site number may
    // come straight from the file, so it is checked before it indexes sites_.
    if (sub.file == 0 || sub.file != static_cast<uint16_t>(file) || sub.site >= kSiteSlots)
      continue;
    if (sites_[sub.site].guid == key) return static_cast<int32_t>(sub.last);
  }
  Raise(kErrUnknownSubscription);
}

int16_t CZORVIK::GetAbonnementNb() {
  if (!HasSubscriptions()) Raise(kErrUnavailable);
  return static_cast<int16_t>(std::count_if(subscriptions_.begin(), subscriptions_.end(),
                                            [](const SUBSCRIPTION& s) { return s.file != 0; }));
}

int16_t CZORVIK::GetAbonnementInd(int16_t n, int16_t* file, GUID* guid, uint32_t* last) {
  if (!HasSites() || !HasSubscriptions()) Raise(kErrUnavailable);
  for (const SUBSCRIPTION& sub : subscriptions_) {
    if (sub.file == 0 || n-- != 0) continue;
    if (file) *file = static_cast<int16_t>(sub.file);
    // An entry whose site number is out of range is still listed, with a null GUID, so that the
    // ranks agree with the count of GetAbonnementNb.
    if (guid) *guid = sub.site < kSiteSlots ? sites_[sub.site].guid : GUID{};
    if (last) *last = sub.last;
    return 0;
  }
  return kStatusNotFound;
}

// Adds a subscription or updates its last replication, giving 1 when something changed and 0
// otherwise. The site must already be in the table: SetSite comes first, for the placeholder too.
int16_t CZORVIK::SetAbonnement(int16_t file, const GUID* guid, int32_t last) {
  if (!HasSites() || !HasSubscriptions()) Raise(kErrUnavailable);
  // File 0 marks a free entry, so it cannot be stored: refused rather than
  // answered as done.
  if (file <= 0 || file >= static_cast<int>(file_descs_.size())) Raise(kErrBadFileNumber);
  const GUID key = SiteKey(guid);
  int site = -1;
  for (int i = 0; i < kSiteSlots && site < 0; ++i)
    if (sites_[i].guid == key) site = i;
  if (site < 0) Raise(kErrUnknownSite);

  for (SUBSCRIPTION& sub : subscriptions_) {
    if (sub.file != static_cast<uint16_t>(file) || sub.site != site) continue;
    // A negative number means that none is given: a known subscription keeps its value, and a new
    // one starts at kNoReplication.
    if (last < 0) return 0;
    const bool changed = sub.last != static_cast<uint32_t>(last);
    sub.last = static_cast<uint32_t>(last);
    return changed ? 1 : 0;
  }
  for (SUBSCRIPTION& sub : subscriptions_) {
    if (sub.file != 0) continue;
    sub.site = static_cast<uint16_t>(site);
    sub.last = last < 0 ? kNoReplication : static_cast<uint32_t>(last);
    sub.file = static_cast<uint16_t>(file);
    return 1;
  }
  Raise(kErrSubscriptionTableFull);
}

void CZORVIK::RmvAbonnement(int16_t file, const GUID* guid) {
  if (!HasSites() || !HasSubscriptions()) Raise(kErrUnavailable);
  // Null is refused here, not mapped to the placeholder as in SetAbonnement. A subscription of the
  // placeholder site is removed by passing the placeholder GUID itself.
  if (guid == nullptr || guid->IsNull()) Raise(kErrUnknownSubscription);
  for (SUBSCRIPTION& sub : subscriptions_) {
    if (sub.file == 0 || sub.file != static_cast<uint16_t>(file) || sub.site >= kSiteSlots)
      continue;
    if (sites_[sub.site].guid == *guid) {
      sub = SUBSCRIPTION{};
      return;
    }
  }
  Raise(kErrUnknownSubscription);
}

// Gives the lowest last replication of the subscriptions that have one. With 40, kNoReplication
// and 12 the result is 12. When none has a number it gives false and leaves *min as it was.
bool CZORVIK::MinSubscribedReplication(uint32_t* min) {
  bool found = false;
  int32_t lowest = 0;
  for (auto it = subscriptions_.rbegin(); it != subscriptions_.rend(); ++it) {
    if (it->file == 0 || it->last == kNoReplication) continue;
    // The numbers are compared as signed, so a stored value with its top bit set ranks below zero.
    const auto last = static_cast<int32_t>(it->last);
    if (!found || last < lowest) lowest = last, found = true;
  }
  if (found && min) *min = static_cast<uint32_t>(lowest);
  return found;
}

// --- Synchronisation state -------------------------------------------------------

void CZORVIK::AllocSyncCounters() {
  sync_counters_.clear();
  // One counter for each file, all at zero, and only for a base with a site table. Without one the
  // vector stays empty and IsFileReplicated answers false for every file.
  if (header_.site_offset != 0) sync_counters_.assign(file_descs_.size(), 0);
}

uint16_t CZORVIK::GetSyncCounter(int16_t file) {
  if (!HasSyncCounters()) Raise(kErrUnavailable);
  if (file < 0 || file >= static_cast<int>(sync_counters_.size())) Raise(kErrBadFileNumber);
  return sync_counters_[file];
}

bool CZORVIK::IsFileReplicated(int16_t file) {
  if (file < 0 || file >= static_cast<int>(sync_counters_.size())) return false;
  return sync_counters_[file] > 0;
}

uint16_t CZORVIK::GetSyncFileFlag(int16_t n) {
  // The count is set back to 0 when an extraction ends, so from then on each n is refused.
  if (n < 0 || n >= filter_count_) Raise(kErrUnavailable);
  return filter_[n];
}

// Brackets on a file may nest: after two begins and one end the counter is 1 and IsFileReplicated
// still answers true. Temporary files are passed over, but only once the state checks have
// succeeded.
void CZORVIK::FileSynchroBegin(int16_t file) {
  if (!HasSyncCounters()) Raise(kErrUnavailable);
  if (!integrating_) Raise(kErrNotIntegrating);
  if (IsTempNumber(file)) return;
  if (file >= static_cast<int>(sync_counters_.size())) Raise(kErrBadFileNumber);
  ++sync_counters_[file];
}

void CZORVIK::FileSynchroEnd(int16_t file) {
  if (!HasSyncCounters()) Raise(kErrUnavailable);
  if (!integrating_) Raise(kErrNotIntegrating);
  if (IsTempNumber(file)) return;
  if (file >= static_cast<int>(sync_counters_.size())) Raise(kErrBadFileNumber);
  // An end without its begin is refused here, so the counter cannot go below 0.
  if (sync_counters_[file] == 0) Raise(kErrUnavailable);
  --sync_counters_[file];
}

void CZORVIK::SynchroBeginIntegration(const GUID* guid) {
  if (!HasSites() || !HasSyncCounters()) Raise(kErrUnavailable);
  if (integrating_ || extracting_) Raise(kErrUnavailable);
  // The GUID goes to FindSite unmapped, so null and the database's own GUID both give -1 and are
  // refused. The state is set only after the last check, so a refusal opens no bracket.
  const int16_t site = FindSite(guid);
  if (site == -1) Raise(kErrIntegrationFromSelf);
  current_site_ = site;
  integrating_ = 1;
}

void CZORVIK::SynchroEndIntegration() {
  if (!integrating_) Raise(kErrUnavailable);
  // This also closes the file brackets that are still open, so no file stays marked as replicated
  // after the integration.
  std::fill(sync_counters_.begin(), sync_counters_.end(), 0);
  integrating_ = 0;
  current_site_ = -1;
}

void CZORVIK::SynchroBeginExtraction(const GUID* guid, int16_t count, const uint16_t* files) {
  if (!HasSites() || !HasSyncCounters()) Raise(kErrUnavailable);
  if (integrating_ || extracting_) Raise(kErrUnavailable);
  // Unlike for an integration, null is mapped first and so means the placeholder site, which must
  // be registered. The database's own GUID is accepted here and leaves current_site_ at -1.
  const GUID key = SiteKey(guid);
  const int16_t site = FindSite(&key);
  filter_.clear();
  filter_count_ = 0;
  if (count > 0) {
    FailNull(files);
    // The list is copied, so the caller's array need not outlive the call. A count of zero or less
    // leaves the filter empty.
    filter_.assign(files, files + count);
    filter_count_ = static_cast<uint16_t>(count);
  }
  current_site_ = site;
  extracting_ = 1;
}

void CZORVIK::SynchroEndExtraction(int16_t) {
  if (!extracting_) Raise(kErrUnavailable);
  extracting_ = 0;
  current_site_ = -1;
  filter_.clear();
  filter_count_ = 0;
}

// --- Side tables in the file -------------------------------------------------------

void CZORVIK::LoadSites(PageLayer& pages) {
  // The old table is dropped first and the new one is built aside, so a read that raises leaves no
  // sites rather than half of them.
  sites_.clear();
  if (header_.site_offset == 0) return;
  std::vector<uint8_t> table(SiteLayout::kTableSize);
  pages.ReadDossierAt(header_.site_offset, table.data(), SiteLayout::kTableSize);
  std::vector<SITE> sites(kSiteSlots);
  for (int i = 0; i < kSiteSlots; ++i) {
    uint8_t* entry = table.data() + i * SiteLayout::kSize;
    CvtSiteFromDisk(entry);
    std::memcpy(sites[i].guid.bytes.data(), entry + SiteLayout::kGuid, 16);
    std::memcpy(sites[i].name, entry + SiteLayout::kName, kSiteNameSize);
    // The name in the file may fill its field without a zero, and later comparisons read it as a C
    // string.
    sites[i].name[kSiteNameSize - 1] = '\0';
  }
  sites_ = std::move(sites);
}

void CZORVIK::WriteSites(PageLayer& pages) {
  if (!HasSites() || header_.site_offset == 0) return;
  std::vector<uint8_t> table(SiteLayout::kTableSize);
  CopySites(table.data());
  // The conversion works on the copy, so sites_ keeps its memory form and can be written again.
  for (int i = 0; i < kSiteSlots; ++i) CvtSiteToDisk(table.data() + i * SiteLayout::kSize);
  pages.WriteDossierAt(header_.site_offset, table.data(), SiteLayout::kTableSize);
}

void CZORVIK::LoadSubscriptions(PageLayer& pages) {
  subscriptions_.clear();
  if (header_.subscription_offset == 0) return;
  std::vector<uint8_t> table(SubscriptionLayout::kTableSize);
  pages.ReadDossierAt(header_.subscription_offset, table.data(), SubscriptionLayout::kTableSize);
  std::vector<SUBSCRIPTION> subs(kSubscriptionSlots);
  for (int i = 0; i < kSubscriptionSlots; ++i) {
    uint8_t* entry = table.data() + i * SubscriptionLayout::kSize;
    // The entry must be converted before the loads below, which expect the little-endian form that
    // CopySubscriptions lays out.
    CvtSubscription(entry);
    subs[i].site = LoadU16LE(entry + SubscriptionLayout::kSite);
    subs[i].last = LoadU32LE(entry + SubscriptionLayout::kLastSequence);
    subs[i].file = LoadU16LE(entry + SubscriptionLayout::kFile);
  }
  subscriptions_ = std::move(subs);
}

void CZORVIK::WriteSubscriptions(PageLayer& pages) {
  if (!HasSubscriptions() || header_.subscription_offset == 0) return;
  std::vector<uint8_t> table(SubscriptionLayout::kTableSize);
  CopySubscriptions(table.data());
  for (int i = 0; i < kSubscriptionSlots; ++i)
    CvtSubscription(table.data() + i * SubscriptionLayout::kSize);
  pages.WriteDossierAt(header_.subscription_offset, table.data(), SubscriptionLayout::kTableSize);
}

// The link table is kept byte for byte: its numbers are in host order in
// the file.
void CZORVIK::LoadBaseLinks(PageLayer& pages) {
  base_links_.clear();
  if (header_.base_link_offset == 0) return;
  std::vector<uint8_t> table(BaseLinkLayout::kTableSize);
  pages.ReadDossierAt(header_.base_link_offset, table.data(), BaseLinkLayout::kTableSize);
  std::vector<BASELINK> links(kBaseLinkSlots);
  for (int i = 0; i < kBaseLinkSlots; ++i) {
    const uint8_t* entry = table.data() + i * BaseLinkLayout::kSize;
    links[i].number = LoadU32LE(entry + BaseLinkLayout::kNumber);
    std::memcpy(links[i].path.path, entry + BaseLinkLayout::kPath, kPathSize);
  }
  base_links_ = std::move(links);
}

void CZORVIK::WriteBaseLinks(PageLayer& pages) {
  if (!HasBaseLinks() || header_.base_link_offset == 0) return;
  std::vector<uint8_t> table(BaseLinkLayout::kTableSize);
  for (int i = 0; i < kBaseLinkSlots; ++i) {
    uint8_t* entry = table.data() + i * BaseLinkLayout::kSize;
    StoreU32LE(entry + BaseLinkLayout::kNumber, base_links_[i].number);
    std::memcpy(entry + BaseLinkLayout::kPath, base_links_[i].path.path, kPathSize);
  }
  pages.WriteDossierAt(header_.base_link_offset, table.data(), BaseLinkLayout::kTableSize);
}

void CZORVIK::WriteAuxFieldTables(PageLayer& pages) {
  if (aux_index_.empty() || header_.aux_field_count == 0) return;
  std::vector<uint8_t> index(aux_index_.size() * AuxIndexLayout::kSize);
  for (size_t f = 0; f < aux_index_.size(); ++f) {
    uint8_t* entry = index.data() + f * AuxIndexLayout::kSize;
    StoreU16BE(entry + AuxIndexLayout::kFirst, aux_index_[f].first);
    StoreU16BE(entry + AuxIndexLayout::kCount, aux_index_[f].count);
  }
  const int count = header_.aux_field_count;
  std::vector<uint8_t> defs(size_t(count) * AuxDefLayout::kSize);
  // The buffer starts as zeros, so definitions missing from aux_defs_ are written as zeros, and
  // bytes beyond the header's count are left out.
  std::memcpy(defs.data(), aux_defs_.data(), std::min(defs.size(), aux_defs_.size()));
  for (int i = 0; i < count; ++i)
    CvtAuxFieldDefToDisk(defs.data() + size_t(i) * AuxDefLayout::kSize, AuxDefLayout::kSize);
  const int size = AuxFieldDefSize(header_.version);
  // Narrowing comes last because the conversion above steps through entries of the full size.
  // Afterwards only the first count * size bytes of the buffer hold definitions, and only those
  // are written.
  if (size == AuxDefLayout::kShortSize) NarrowAuxDefs48To38(defs.data(), count);
  pages.WriteDossierAt(header_.aux_index_offset, index.data(),
                       static_cast<uint32_t>(index.size()));
  pages.WriteDossierAt(header_.aux_def_offset, defs.data(), static_cast<uint32_t>(count * size));
}

}  // namespace ZorvikCore
