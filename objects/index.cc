/*
 * Passes each query on an index object to an implementation that the factory singleton makes in
 * the constructor and the destructor deletes. The two constructors differ only in whether the
 * factory is also given a file object along with the index number and database.
 */
#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_index.h"

CZVINDEX::CZVINDEX(int16_t index, CZVDATABASE& database)
    : index_impl_(CZORVIKFACTORY::GetInstance().CreateIndexImpl(this, index, &database)) {}

CZVINDEX::CZVINDEX(int16_t index, CZVFILE& file, CZVDATABASE& database)
    : index_impl_(CZORVIKFACTORY::GetInstance().CreateIndexImpl(this, index, &file, &database)) {}

CZVINDEX::~CZVINDEX() { delete index_impl_; }

int16_t CZVINDEX::GetIndexNum() const { return index_impl_->GetIndexNum(); }
int16_t CZVINDEX::GetFileNum() const { return index_impl_->GetFileNum(); }
CZVDATABASE& CZVINDEX::GetDatabase() const { return index_impl_->GetDatabase(); }
int CZVINDEX::IsTemporary() const { return index_impl_->IsTemporary(); }
int16_t CZVINDEX::GetLen() const { return index_impl_->GetLen(); }
int CZVINDEX::Cmp(const void* a, const void* b) const { return index_impl_->Cmp(a, b); }
