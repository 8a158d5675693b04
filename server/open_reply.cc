#include "server/open_reply.h"

#include <algorithm>
#include <cstring>

#include "engine/header_disk.h"
#include "engine/stored_descriptors.h"
#include "engine/structure_converters.h"
#include "engine/versions.h"
#include "foundation/byte_order.h"
#include "foundation/descriptor_layouts.h"
#include "foundation/header_layout.h"
#include "foundation/table_layouts.h"
#include "server/czvserver.h"
#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {
namespace {

namespace F = FileDescLayout;
namespace I = IndexDescLayout;

constexpr int16_t kOpenCode = 3;
constexpr size_t kOpenHeadSize = 12;
constexpr uint16_t kOpenHeadLength = 8;  // the head's own fields only

void Append(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  out.insert(out.end(), data, data + size);
}

}  // namespace

OPENREPLYSIZES OpenReplySizes(uint32_t v) {
  if (v >= 0x10000 && v <= 0x10002) return {52, 56, 34, 38, false};
  if (v == 0x10003 || v == 0x10004) return {54, 56, 36, 38, false};
  if (v >= 0x10005 && v <= 0x10008) return {66, 72, 36, 38, false};
  if (v == 0x10009) return {66, 72, 68, 38, false};
  if (v == 0x10010 || v == 0x10020) return {70, 72, 68, 38, false};
  if (v == 0x20000 || v == 0x20001) return {78, 72, 68, 48, true};
  return {78, 38, 68, 48, true};
}

void CvtDossierHeader(uint8_t* header) {
  DOSSIERHEADER h;
  HeaderFromHostBytes(h, header);
  HeaderToDisk(header, h);
}

void CvtDossierHeaderCopy(uint8_t* out, const DOSSIERHEADER& header) { HeaderToDisk(out, header); }

std::vector<uint8_t> BuildFileDescs72(const uint8_t* layouts, int file_count,
                                      const uint8_t* index_descs, int index_count) {
  std::vector<uint8_t> table(static_cast<size_t>(file_count) * F::kSize72, 0);
  for (int f = 0; f < file_count; ++f) {
    uint8_t* e = table.data() + f * F::kSize72;
    const uint8_t* layout = layouts + f * F::kSize38;
    std::memcpy(e + F::kRecordLength, layout + F::kRecordLength, 2);
    std::memcpy(e + F::kLongFields, layout + F::kLayoutLongFields, F::kSize38 - F::kLayoutLongFields);
    int count = 0;
    for (int i = 0; i < index_count; ++i) {
      if (index_descs[i * I::kSize68 + I::kFile] != f) continue;
      if (count < F::kIndexSlots) StoreU16BE(e + F::kIndexNumbers + 2 * count, static_cast<uint16_t>(i));
      ++count;
    }
    // The count byte holds no more than 255.
    e[F::kIndexCount] = static_cast<uint8_t>(std::min(count, 255));
  }
  return table;
}

void DowngradeFileDescs72(uint8_t* table, int count) { NarrowFileDescs72To56(table, count); }
void DowngradeIndexDescs68(uint8_t* table, int count) { NarrowIndexDescs68To36(table, count); }
void DowngradeIndexDescs36(uint8_t* table, int count) { NarrowIndexDescs36To34(table, count); }
void DowngradeAuxFieldDefs48(uint8_t* table, int count) { NarrowAuxDefs48To38(table, count); }

WIREAUXTABLES WireAuxTables(CZVSERVER& db, uint16_t def_size) {
  WIREAUXTABLES aux;
  const int files = db.FileCount();
  aux.index.resize(static_cast<size_t>(files) * AuxIndexLayout::kSize);
  db.CopyAuxFieldIndex(aux.index.data());
  for (int f = 0; f < files; ++f) CvtAuxFieldIndex(aux.index.data() + f * AuxIndexLayout::kSize);
  aux.count = db.TotalAuxFields();
  aux.definitions.resize(size_t{aux.count} * AuxDefLayout::kSize);
  db.CopyAuxFieldDefs(aux.definitions.data());
  for (int d = 0; d < aux.count; ++d)
    CvtAuxFieldDefToDisk(aux.definitions.data() + d * AuxDefLayout::kSize, AuxDefLayout::kSize);
  if (def_size != AuxDefLayout::kSize) DowngradeAuxFieldDefs48(aux.definitions.data(), aux.count);
  aux.definitions.resize(size_t{aux.count} * def_size);
  return aux;
}

std::vector<uint8_t> BuildOpenReply(CZVSERVER& db, uint32_t version) {
  const DOSSIERHEADER& header = db.Header();
  const OPENREPLYSIZES sizes = OpenReplySizes(version);
  const int files = header.file_count, indexes = header.index_count;
  std::vector<uint8_t> out(kOpenHeadSize);
  EncodeReplyHead(out.data(), kOpenCode, kOpenHeadLength, 0);
  StoreI16BE(out.data() + 6, db.GetBaseMode());
  StoreI16BE(out.data() + 8, db.StoredModeAtOpen());
  StoreU16BE(out.data() + 10, db.GetBaseSlot());

  uint8_t wire_header[HeaderLayout::kSize] = {};
  CvtDossierHeaderCopy(wire_header, header);
  Append(out, wire_header, sizes.header);

  // Every table in wire order in its widest form first.
  std::vector<FILEDESC> file_descs;
  for (int f = 0; f < files; ++f) file_descs.push_back(db.FileDesc(static_cast<int16_t>(f)));
  std::vector<uint8_t> layouts(static_cast<size_t>(files) * F::kSize38);
  FileDescToLayouts(header, file_descs, layouts.data());
  CvtFileLayouts(header, layouts.data());
  std::vector<INDEXDESC> index_descs;
  for (int i = 0; i < indexes; ++i) index_descs.push_back(*db.GetIndexDesc(static_cast<int16_t>(i)));
  DOSSIERHEADER widest = header;
  widest.version = kFileVersion70000;
  std::vector<uint8_t> index_table = StoreIndexDescs(widest, index_descs);

  if (sizes.file_desc == F::kSize38) {
    Append(out, layouts.data(), layouts.size());
  } else {
    std::vector<uint8_t> descs = BuildFileDescs72(layouts.data(), files, index_table.data(), indexes);
    if (sizes.file_desc == F::kSize56) DowngradeFileDescs72(descs.data(), files);
    Append(out, descs.data(), static_cast<size_t>(files) * sizes.file_desc);
  }
  if (sizes.index_desc != I::kSize68) DowngradeIndexDescs68(index_table.data(), indexes);
  if (sizes.index_desc == I::kSize34) DowngradeIndexDescs36(index_table.data(), indexes);
  Append(out, index_table.data(), static_cast<size_t>(indexes) * sizes.index_desc);

  if (db.TotalAuxFields()) {
    const WIREAUXTABLES aux = WireAuxTables(db, sizes.aux_def);
    Append(out, aux.index.data(), aux.index.size());
    Append(out, aux.definitions.data(), aux.definitions.size());
  }
  if (sizes.guid) Append(out, db.GetDatabaseGuid().bytes.data(), db.GetDatabaseGuid().bytes.size());
  if (header.site_offset != 0) {
    std::vector<uint8_t> sites(SiteLayout::kTableSize);
    db.CopySites(sites.data());
    for (int s = 0; s < SiteLayout::kCount; ++s) CvtSiteToDisk(sites.data() + s * SiteLayout::kSize);
    Append(out, sites.data(), sites.size());
  }
  if (header.subscription_offset != 0) {
    std::vector<uint8_t> subscriptions(SubscriptionLayout::kTableSize);
    db.CopySubscriptions(subscriptions.data());
    for (int s = 0; s < SubscriptionLayout::kCount; ++s)
      CvtSubscription(subscriptions.data() + s * SubscriptionLayout::kSize);
    Append(out, subscriptions.data(), subscriptions.size());
  }
  return out;
}

}  // namespace ZorvikCore::ZorvikServer
