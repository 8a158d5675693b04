/*
 * Packs resource bytes into a .res file under one identifier and opens that file again as a
 * module, with the Resources overload handing its four parts to the general one.
 */
#include "tools/builders/description_module.h"

#include <fstream>
#include <stdexcept>

#include "tools/res_writer.h"

namespace descbuild {

std::unique_ptr<platform::ResourceModule> WriteModule(
    const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items, uint16_t id) {
  std::vector<restool::ResItem> res;
  for (const auto& [type, bytes] : items)
    res.push_back({platform::ResId::FromAnsi(type.c_str()), platform::ResId::Number(id), bytes});
  const std::vector<uint8_t> file = restool::BuildResFile(std::move(res));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Open reads the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  std::unique_ptr<platform::ResourceModule> module;
  // A nonzero status becomes an exception, so callers have no status to test.
  if (platform::ResourceModule::Open(path.c_str(), &module) != 0) throw std::runtime_error("module " + path);
  return module;
}

std::unique_ptr<platform::ResourceModule> WriteModule(const std::string& path, const Resources& r, uint16_t id) {
  return WriteModule(path, {{"ZORV", r.zorv}, {"ZTDS", r.ztds}, {"ZSTR", r.zstr}, {"ZTID", r.ztid}}, id);
}

}  // namespace descbuild
