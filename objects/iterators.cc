// The record iterators, instantiated here for the record objects.
#include "objects/iterators.h"

#include "engine/engine_errors.h"
#include "foundation/failinfo.h"
#include "objects/zv_database.h"
#include "objects/zv_file.h"
#include "objects/zv_index.h"
#include "objects/zv_record.h"

namespace {

template <class T>
T* IteratorRecord(CZVINDEX& index) {
  // The result is taken as T* without a cast, so T must be a type that CreateRecord's pointer
  // converts to.
  T* record = index.GetDatabase().CreateRecord(index.GetFileNum());
  // A factory without a record class for the file leaves nothing to walk with.
  if (!record) Raise(ZorvikCore::kErrBadFileNumber);
  return record;
}

}  // namespace

template <class T>
CZVINDEXDYNITERATOR<T>::CZVINDEXDYNITERATOR(CZVINDEX& index) : index_(&index), record_(IteratorRecord<T>(index)) {}

template <class T>
CZVINDEXDYNITERATOR<T>::~CZVINDEXDYNITERATOR() {
  delete record_;
}

template <class T>
int CZVINDEXDYNITERATOR<T>::First() {
  // The record makes the move and the index then holds the end flag, so the flag is read second.
  // end_ keeps a copy, which a later move of the index by other code does not change.
  record_->First(*index_);
  return end_ = index_->GetFI();
}

template <class T>
int CZVINDEXDYNITERATOR<T>::Next() {
  record_->Next(*index_);
  return end_ = index_->GetFI();
}

template <class T>
CZVLISTINDEXDYNITERATOR<T>::CZVLISTINDEXDYNITERATOR(CZVINDEX& index)
    : index_(&index), record_(IteratorRecord<T>(index)) {}

template <class T>
CZVLISTINDEXDYNITERATOR<T>::~CZVLISTINDEXDYNITERATOR() {
  delete record_;
}

template <class T>
int CZVLISTINDEXDYNITERATOR<T>::First() {
  record_->First(*index_);
  return end_ = index_->GetFI();
}

template <class T>
int CZVLISTINDEXDYNITERATOR<T>::Next() {
  record_->Next(*index_);
  return end_ = index_->GetFI();
}

template <class T>
int CZVLISTINDEXDYNITERATOR<T>::Last() {
  // Backward steps write the same end_ as forward ones, so GetFI() speaks of the latest step in
  // either direction.
  record_->Last(*index_);
  return end_ = index_->GetFI();
}

template <class T>
int CZVLISTINDEXDYNITERATOR<T>::Previous() {
  record_->Previous(*index_);
  return end_ = index_->GetFI();
}

template <class T>
int32_t CZVLISTINDEXDYNITERATOR<T>::GetNbElem() const {
  // The file is asked, not the index, so the count is the same whichever index of the file is
  // walked.
  return record_->GetFile().GetNbElem();
}

template <class T>
int32_t CZVLISTINDEXDYNITERATOR<T>::GetAbsolutePosition() const {
  return index_->GetAbsolutePosition(record_->GetPos());
}

// The member bodies are in this source, so another T needs its own instantiation here and an
// extern declaration in the header.
template class CZVINDEXDYNITERATOR<CZVRECORD>;
template class CZVLISTINDEXDYNITERATOR<CZVRECORD>;
