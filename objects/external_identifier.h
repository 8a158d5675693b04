// How the external identifiers of one file are laid out, and their parts
// read and written: the key of the file's external-identifier index, one
// part per key segment, or else a 16-byte GUID as the only part. Record
// and change-log objects share it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/czorvik.h"
#include "objects/identifier_parts.h"

class ExternalIdentifierForm {
 public:
  // The file's form in the database open under `handle`; the segments come
  // from the C API (its failures raised).
  ExternalIdentifierForm(int16_t handle, ZorvikCore::CZORVIK& engine, int16_t file);

  bool IsGuid() const { return index_ < 0; }
  // The external-identifier index; -1 for the GUID form.
  int16_t Index() const { return index_; }
  int16_t PartCount() const;
  // The identifier's bytes: the index's key length, or 16.
  size_t Size() const;
  // A part number outside the form leaves `text` empty (the GUID form
  // leaves it as it was) and the other outputs as they were.
  void GetPartText(const void* id, int16_t n, char* text) const;
  void GetPart(const void* id, int16_t n, void* part) const;
  // -2430 for a text that does not have the part's form, with the
  // identifier unchanged.
  void SetPartText(void* id, int16_t n, const char* text) const;
  void SetPart(void* id, int16_t n, const void* part) const;

 private:
  int16_t index_ = -1;
  std::vector<IdentifierSegment> segments_;
};
