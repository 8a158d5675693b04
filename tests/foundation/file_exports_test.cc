// The File functions are what applications link against: each must be
// exported from the shared library under its C name, and nothing internal.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace {

const char* const kFileFunctions[] = {
    "FileExist", "FileCreate", "FileDelete", "FileOpen", "FileClose", "FileRead", "FileWrite", "FileFlush",
    "FileGetPos", "FileSetPos", "FileSetPosEOF", "FileSetEOF", "FileLock", "FileUnlock", "FileGetTempPath",
    "FileGetPrefPath", "FileGetSysPath", "FileCreateTmp", "FileOpenTmp", "FileCloseTmp", "FileBufOpen",
    "FileBufClose", "FileBufRead", "FileBufWrite", "FileBufGetPos", "FileBufSetPos", "FileBufSetPosEOF",
    "FileBufSetEOF", "FileGetFullPath", "FileGetFullPathStr", "FileGetPathStr", "FileGetPath", "FileGetNameStr",
    "FileGetName", "FileMakePath", "FileMakePathStr", "FilePathIsNull", "FileGetExtension", "FileSetExtension",
    "FileAddExtension", "FileGetBaseName", "FileGetApplPath", "FileGetDisplayName", "FileIsBasePath",
    "FileEqualName", "FileGetNbPathPart", "FileGetPathPart", "FileSetPathPart", "FileEnumDir", "FileExistDir",
    "FileIsDir", "FileCreateDir", "FileDeleteDir", "FileCopy", "FileMove", "FileRename", "FileGetSize",
    "FileSetLocked", "FileIsLocked", "FileIsVisible", "FileGetCreationDate", "FileGetModificationDate",
    "FileSetCreationDate", "FileSetModificationDate", "FileGetUniqueName", "FileCompress", "FileUnCompress",
    "FileCompressBuff", "FileUnCompressBuff",
    // Programs and what is known of a file's type.
    "FileExecute", "FileExecuteFile", "FileExistAppl", "FileExistExtension", "FileExecuteAppl",
    "FileExecuteApplAndWait", "FileGetDescription", "FileGetIcon",
    // Versions and resource modules.
    "FileGetVersion", "FileGetApplVersion", "FileResOpen", "FileResClose", "FileResRead", "FileResCountType",
    "FileResGetIndType", "FileResCount", "FileResGetInd",
    // The application's identity and folders.
    "FileSetApplName", "FileGetApplName", "FileSetApplCompany", "FileGetApplCompany", "FileGetApplDataPath",
    "FileGetApplLocalDataPath", "FileGetApplUserDataPath", "FileGetApplCommonDataPath",
    "FileGetApplCommonLocalDataPath", "FileGetCompanyDataPath", "FileGetCompanyLocalDataPath",
    "FileGetCompanyUserDataPath", "FileGetCompanyCommonDataPath", "FileGetCompanyCommonLocalDataPath",
};

// The blocks that File functions hand out are reached through these.
const char* const kMemoryFunctions[] = {"ZvMemLock", "ZvMemUnlock", "ZvMemSize", "ZvMemFree"};

class FileExports : public zvtest::ScratchDir {};

TEST_F(FileExports, EveryFunctionIsExported) {
  std::unique_ptr<void, int (*)(void*)> lib(dlopen(ZORVIK32_PATH, RTLD_NOW | RTLD_LOCAL), dlclose);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kFileFunctions) EXPECT_NE(dlsym(lib.get(), name), nullptr) << name;
  for (const char* name : kMemoryFunctions) EXPECT_NE(dlsym(lib.get(), name), nullptr) << name;
  // One call through the library, to see it run.
  auto exist = reinterpret_cast<int16_t (*)(const char*, int16_t)>(dlsym(lib.get(), "FileExist"));
  ASSERT_NE(exist, nullptr);
  Put(At("here"), "x");
  EXPECT_EQ(exist(At("here").c_str(), 0), 1);
  EXPECT_EQ(exist(At("gone").c_str(), 0), 0);
  // Internal names stay hidden.
  for (const char* hidden : {"_ZN8platform10FileObject4OpenEPKcNS_10FileAccessENS_9FileShareENS_15FileDispositionEbj",
                             "_ZN6zvfile6FileOfEPv"})
    EXPECT_EQ(dlsym(lib.get(), hidden), nullptr) << hidden;
}

// Every symbol the library defines for others is an interface name: none of
// the layers' namespaces, nothing of the C++ library.
TEST_F(FileExports, NothingInternalIsExported) {
  const std::string command = std::string("nm -D --defined-only '") + ZORVIK32_PATH + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[1024];
  while (fgets(line, sizeof line, pipe.get())) {
    std::string s = line;
    const size_t cut = s.find_last_of(' ');
    symbols.push_back(s.substr(cut + 1, s.find_last_not_of("\r\n") - cut));
  }
  if (symbols.empty()) GTEST_SKIP() << "nm is not available";
  const std::regex internal("(8platform|6zvfile|10ZorvikCore|^_ZNSt|^_ZSt|^_ZZNSt|^_ZNKSt|__gnu_cxx)");
  size_t file_functions = 0, memory_functions = 0;
  for (const std::string& s : symbols) {
    EXPECT_FALSE(std::regex_search(s, internal)) << s;
    if (s.rfind("File", 0) == 0) ++file_functions;
    if (s.rfind("ZvMem", 0) == 0) ++memory_functions;
  }
  EXPECT_EQ(file_functions, std::size(kFileFunctions));
  EXPECT_EQ(std::size(kFileFunctions), 100u);
  EXPECT_EQ(memory_functions, std::size(kMemoryFunctions));
}

}  // namespace
