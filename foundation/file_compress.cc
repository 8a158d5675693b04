// gzip files and deflate buffers through zlib. A compressed target is
// written under a temporary name and renamed into place only when complete;
// a decompressed one gets a name not yet taken. A failure leaves no partial
// target behind and never touches a file that was there before.
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "foundation/file_api.h"
#include "foundation/file_support.h"
#include "foundation/guarded.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

using zvfile::FailSystemUnless;
using zvfile::FailWin;

namespace {

constexpr uint32_t kBlock = 4096;

// zlib's statuses as ours.
void FailZlib(int status) {
  if (status >= Z_OK) return;
  switch (status) {
    case Z_ERRNO: throw FAILINFO(platform::SetLastErrorFromErrno(errno ? errno : EIO));
    case Z_DATA_ERROR: throw FAILINFO(kErrCompressRead, kErrCompressRead);
    case Z_MEM_ERROR:
    case Z_BUF_ERROR: throw FAILINFO(kErrOutOfMemory, kErrOutOfMemory);
    default: throw FAILINFO(kErrCompressWrite, kErrCompressWrite);
  }
}

[[noreturn]] void FailNotGzip() { throw FAILINFO(kErrCompressRead, kErrCompressRead); }

// Closes a gzip stream left open by a failure.
struct GzCloser {
  gzFile gz = nullptr;
  ~GzCloser() {
    if (gz) gzclose(gz);
  }
  // Closes now; the status of the close.
  int Close() {
    const int r = gzclose(gz);
    gz = nullptr;
    return r;
  }
};

// Removes a file this call made unless the call succeeded.
struct RemoveUnlessKept {
  std::string path;
  bool keep = false;
  ~RemoveUnlessKept() {
    if (!keep && !path.empty()) platform::RemoveFile(path.c_str());
  }
};

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && !b[i];
}

// Flushes a finished file to the disk before it is renamed into place.
void SyncFile(const std::string& path) {
  auto file = platform::FileObject::Open(path.c_str(), platform::FileAccess::kReadWrite,
                                         platform::FileShare::kExclusive, platform::FileDisposition::kOpenExisting);
  if (!file) zvfile::FailSystem();
  FailSystemUnless(file->Flush());
  FailSystemUnless(file->Close());
}

// compress or uncompress between two buffers; the target length is its
// capacity going in and the length used coming out.
using BufferFn = int (*)(Bytef*, uLongf*, const Bytef*, uLong);
int16_t BufferCall(BufferFn fn, const void* source, uint32_t source_length, void* target, uint32_t* target_length) {
  return GuardedStatus([&] {
    if (!target_length || (!source && source_length) || (!target && *target_length))
      FailWin(platform::kErrInvalidParameter);
    uLongf n = *target_length;
    FailZlib(fn(static_cast<Bytef*>(target), &n, static_cast<const Bytef*>(source), source_length));
    *target_length = static_cast<uint32_t>(n);
  });
}

}  // namespace

extern "C" {

int16_t FileCompress(const char* source, char* target) {
  return GuardedStatus([&] {
    if (!source || !*source || !target) FailWin(platform::kErrInvalidParameter);
    if (!*target) {
      zvfile::CopyOut(target, source);
      FileAddExtension(target, "gz");
    }
    const std::string from = zvfile::FullPathOf(source), to = zvfile::FullPathOf(target);
    // Writing over the source would destroy what is being read.
    if (FileEqualName(from.c_str(), to.c_str())) FailWin(platform::kErrInvalidParameter);
    zvfile::CheckReplaceable(to);

    auto in = zvfile::OpenByMode(from.c_str(), kFileModeReadOnly);
    std::string temp;
    auto made = platform::CreateTempFile(zvfile::FolderPart(to), "KVTMP", false, &temp);
    if (!made) zvfile::FailSystem();
    RemoveUnlessKept cleanup{temp};
    FailSystemUnless(made->Close());

    GzCloser gz{gzopen(temp.c_str(), "wb9")};
    if (!gz.gz) throw FAILINFO(kErrCompressWrite, kErrCompressWrite);
    std::vector<unsigned char> block(kBlock);
    uint64_t pos = 0;
    while (true) {
      uint32_t got = 0;
      FailSystemUnless(in->ReadAt(pos, block.data(), kBlock, &got));
      pos += got;
      if (got > 0) {
        if (gzwrite(gz.gz, block.data(), got) != static_cast<int>(got)) {
          int err = Z_OK;
          gzerror(gz.gz, &err);
          FailZlib(err == Z_OK ? Z_STREAM_ERROR : err);
        }
      }
      if (got < kBlock) break;
    }
    FailSystemUnless(in->Close());
    // The last blocks reach the disk only here: a full disk shows now.
    errno = 0;
    const int closed = gz.Close();
    FailZlib(closed);
    SyncFile(temp);
    FailSystemUnless(platform::CopyPermissions(from.c_str(), temp.c_str()));
    FailSystemUnless(platform::MoveFile(temp.c_str(), to.c_str()));
    cleanup.keep = true;
  });
}

int16_t FileUnCompress(const char* source, char* target, uint32_t /*creator*/, uint32_t /*type*/) {
  return GuardedStatus([&] {
    if (!source || !*source || !target) FailWin(platform::kErrInvalidParameter);
    const std::string from = zvfile::FullPathOf(source);
    zvfile::OpenByMode(from.c_str(), kFileModeReadOnly);  // can it be read alone?

    std::string name = *target ? std::string(target) : from;
    if (!*target) {
      const size_t dot = zvfile::ExtensionDot(name);
      if (dot != std::string::npos && EqualsNoCase(name.substr(dot + 1), "gz")) name.resize(dot);
    }
    char unique[platform::kMaxPath];
    FailOSErr(FileGetUniqueName(name.c_str(), unique));
    zvfile::CopyOut(target, unique);

    // A new name only: a file that appeared meanwhile is never overwritten.
    // The cleanup outlives the handle, so the file is closed before removal.
    RemoveUnlessKept cleanup;
    auto out = platform::FileObject::Open(unique, platform::FileAccess::kReadWrite, platform::FileShare::kExclusive,
                                          platform::FileDisposition::kCreateNew);
    if (!out) zvfile::FailSystem();
    cleanup.path = unique;

    GzCloser gz{gzopen(from.c_str(), "rb")};
    if (!gz.gz) FailNotGzip();
    std::vector<unsigned char> block(kBlock);
    uint64_t pos = 0;
    while (true) {
      const int got = gzread(gz.gz, block.data(), kBlock);
      // zlib copies anything that is not gzip as it is; that is no archive.
      if (gzdirect(gz.gz)) FailNotGzip();
      if (got < 0) {
        int err = Z_OK;
        gzerror(gz.gz, &err);
        // A truncated stream reads as a buffer error: it is damaged data.
        if (err == Z_BUF_ERROR || err == Z_OK) FailNotGzip();
        FailZlib(err);
      }
      if (got == 0) break;
      uint32_t put = 0;
      FailSystemUnless(out->WriteAt(pos, block.data(), static_cast<uint32_t>(got), &put));
      pos += static_cast<uint32_t>(got);
    }
    const int closed = gz.Close();
    if (closed == Z_BUF_ERROR) FailNotGzip();
    FailZlib(closed);
    FailSystemUnless(out->Flush());
    FailSystemUnless(out->Close());
    cleanup.keep = true;
  });
}

int16_t FileCompressBuff(const void* source, uint32_t source_length, void* target, uint32_t* target_length) {
  return BufferCall(compress, source, source_length, target, target_length);
}

int16_t FileUnCompressBuff(const void* source, uint32_t source_length, void* target, uint32_t* target_length) {
  return BufferCall(uncompress, source, source_length, target, target_length);
}

}  // extern "C"
