/*
 * Reads and writes single parts of a file's external identifier inside a caller's buffer. The
 * constructor settles the form once, from the engine and the C API, and the accessors then work
 * from the stored segments alone. Each accessor checks its buffers, handles the GUID form, and
 * otherwise lets FindPart turn a part number into an offset and a length.
 */
#include "objects/external_identifier.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "capi/zv_indexes.h"
#include "capi/zv_temp.h"
#include "foundation/failinfo.h"
#include "objects/objects_errors.h"

namespace {

// Room for the segment descriptions, and also the bound of the loop that copies them.
constexpr int16_t kMaxSegments = 16;

}  // namespace

ExternalIdentifierForm::ExternalIdentifierForm(int16_t handle, ZorvikCore::CZORVIK& engine, int16_t file) {
  // Leaving here keeps index_ at -1, which is what makes the form a GUID. Temporary numbers are
  // sorted out first, so the engine is not asked about them.
  if (ZorvikCore::CZORVIK::IsTempNumber(file) || !engine.HasExternalIdentifiant(file)) return;
  index_ = engine.GetExternalIdentifiantIndex(file);
  ZVDEFSSINDEX segments[kMaxSegments] = {};
  int16_t last = -1;
  const int16_t status = ZV_GetIndexDesc(handle, index_, segments, &last);
  if (status != 0) Raise(status);
  // The C API gives the number of the last segment, not a count, hence the <=: 2 means three
  // segments, and an untouched -1 means none.
  for (int16_t s = 0; s <= last && s < kMaxSegments; ++s) segments_.push_back({segments[s].length, segments[s].type});
}

int16_t ExternalIdentifierForm::PartCount() const {
  return IsGuid() ? 1 : static_cast<int16_t>(segments_.size());
}

size_t ExternalIdentifierForm::Size() const {
  if (IsGuid()) return kGuidSize;
  size_t total = 0;
  for (const IdentifierSegment& s : segments_) total += s.length;
  // Adds up the segment lengths but never reports more than kIdentifierSize bytes.
  return std::min(total, kIdentifierSize);
}

void ExternalIdentifierForm::GetPartText(const void* id, int16_t n, char* text) const {
  RequireBuffer(id);
  RequireBuffer(text);
  if (IsGuid()) {
    if (n == 0) PrintGuidPart(static_cast<const uint8_t*>(id), text);
    return;
  }
  const auto part = FindPart(segments_, n);
  if (!part) {
    text[0] = '\0';
    return;
  }
  PrintPart(part->type, std::span(static_cast<const uint8_t*>(id) + part->offset, part->length), text);
}

void ExternalIdentifierForm::GetPart(const void* id, int16_t n, void* out) const {
  RequireBuffer(id);
  RequireBuffer(out);
  if (IsGuid()) {
    if (n == 0) std::memcpy(out, id, kGuidSize);
    return;
  }
  if (const auto part = FindPart(segments_, n))
    std::memcpy(out, static_cast<const uint8_t*>(id) + part->offset, part->length);
}

void ExternalIdentifierForm::SetPartText(void* id, int16_t n, const char* text) const {
  RequireBuffer(id);
  RequireBuffer(text);
  // Stays true when no part has the number n, so such a call writes nothing and raises nothing.
  bool ok = true;
  if (IsGuid()) {
    if (n == 0) ok = ParseGuidPart(text, static_cast<uint8_t*>(id));
  } else if (const auto part = FindPart(segments_, n)) {
    ok = ParsePart(part->type, text, std::span(static_cast<uint8_t*>(id) + part->offset, part->length));
  }
  if (!ok) Raise(ZorvikCore::kErrUnavailable);
}

void ExternalIdentifierForm::SetPart(void* id, int16_t n, const void* in) const {
  RequireBuffer(id);
  RequireBuffer(in);
  if (IsGuid()) {
    if (n == 0) std::memcpy(id, in, kGuidSize);
    return;
  }
  if (const auto part = FindPart(segments_, n))
    std::memcpy(static_cast<uint8_t*>(id) + part->offset, in, part->length);
}
