#include "objects/impl_interfaces.h"
#include "objects/zorvik_factory.h"
#include "objects/zv_file.h"

CZVFILE::CZVFILE(int16_t file, CZVDATABASE& database)
    : file_impl_(CZORVIKFACTORY::GetInstance().CreateFileImpl(this, file, &database)) {}

CZVFILE::~CZVFILE() { delete file_impl_; }

CZVDATABASE& CZVFILE::GetDatabase() const { return file_impl_->GetDatabase(); }
int16_t CZVFILE::GetFileNum() const { return file_impl_->GetFileNum(); }
