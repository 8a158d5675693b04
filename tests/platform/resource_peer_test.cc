// Modules made by the packer and by real peers: the same resources compiled by
// windres into a resource file and into PE libraries built by mingw, and
// embedded in an ELF shared library, must all read the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource_module.h"
#include "tests/platform/resource_builders.h"
#include "tools/res_writer.h"

// POSIX leaves this declaration to the program; Respack passes it on so that the child runs in the
// environment of the test.
extern char** environ;

namespace {

using platform::ModuleKind;
using platform::ResourceModule;

// Builds a resource file from the standard items, opens it and keeps its description for the rest
// of the process. A failure on the way is returned as text, so a comparison with it fails and
// shows the cause.
std::string Reference() {
  static const std::string text = [] {
    // A name of its own: ctest runs the cases of this suite as parallel processes.
    std::string path = ::testing::TempDir() + "zvres_reference.XXXXXX";
    // mkstemp writes the final name over the six X characters, so it needs the string's own
    // buffer.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return std::string("no temporary file");
    const auto res = restool::BuildResFile(restest::StandardItems(ZV_RES_SOURCE_DIR));
    const bool written = ::write(fd, res.data(), res.size()) == static_cast<ssize_t>(res.size());
    ::close(fd);
    if (!written) return std::string("short write");
    std::unique_ptr<ResourceModule> m;
    const uint32_t err = ResourceModule::Open(path.c_str(), &m);
    // Runs after a failed open too, and before Describe: the description must come from the open
    // module, with its path already gone.
    std::remove(path.c_str());
    return err ? "error " + std::to_string(err) : restest::Describe(*m);
  }();
  return text;
}

struct Peer {
  const char* label;
  const char* path;  // empty when the tool that makes it is not installed
  ModuleKind kind;
};

// GoogleTest finds this by overload and shows the label where it would otherwise print the bytes
// of the struct.
void PrintTo(const Peer& p, std::ostream* os) { *os << p.label; }

class ResourcePeers : public ::testing::TestWithParam<Peer> {};

TEST_P(ResourcePeers, ReadsLikeTheReference) {
  const Peer& p = GetParam();
  if (p.path[0] == '\0') GTEST_SKIP() << "x86_64-w64-mingw32-windres or mingw gcc is not installed";
  std::unique_ptr<ResourceModule> m;
  // Must stop the case on failure, since the next lines dereference m.
  ASSERT_EQ(ResourceModule::Open(p.path, &m), 0u) << p.path;
  EXPECT_EQ(m->Kind(), p.kind);
  EXPECT_EQ(restest::Describe(*m), Reference());
}

INSTANTIATE_TEST_SUITE_P(Modules, ResourcePeers,
                         ::testing::Values(Peer{"packed", ZV_RES_PACKED, ModuleKind::kResFile},
                                           Peer{"elf_library", ZV_RES_FIXTURE_LIB, ModuleKind::kElf},
                                           Peer{"windres", ZV_RES_WINDRES, ModuleKind::kResFile},
                                           Peer{"pe64_dll", ZV_RES_DLL64, ModuleKind::kPe},
                                           Peer{"pe32_dll", ZV_RES_DLL32, ModuleKind::kPe}),
                         [](const auto& info) { return std::string(info.param.label); });

// Stricter than the comparison of descriptions: the packer's file must match the one from windres
// byte for byte.
TEST(ResourcePack, SameBytesAsWindres) {
  if (ZV_RES_WINDRES[0] == '\0') GTEST_SKIP() << "x86_64-w64-mingw32-windres is not installed";
  const auto packed = restest::ReadFile(ZV_RES_PACKED);
  // Without this, two files that both came back empty would count as equal.
  ASSERT_FALSE(packed.empty());
  EXPECT_EQ(packed, restest::ReadFile(ZV_RES_WINDRES));
}

// Runs respack with the arguments; its exit status.
int Respack(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string tool = ZV_RESPACK;
  argv.push_back(tool.data());
  // posix_spawn takes pointers to mutable characters, which the const arguments cannot give. The
  // copy must stay unchanged until the spawn, as argv points into its strings.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 goes to /dev/null, which keeps the error output of the refused runs out of the
  // test log.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly. The -1 given here, and for a child that ended
  // by a signal, cannot be mistaken for an exit status, which is 0 to 255.
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The statuses tell two kinds of refusal apart: 2 for arguments wrong in themselves, such as an
// incomplete triple or the number 65536, and 1 for an absent input or a repeated resource. "ZORV"
// and "zorv" count as the same type.
TEST(ResourcePack, RefusesBadArgumentsAndLeavesNoFile) {
  // The process id keeps processes that run at the same time off each other's output.
  const std::string out = ::testing::TempDir() + "zvres_refused." + std::to_string(::getpid()) + ".res";
  const std::string a = ZV_RES_SOURCE_DIR "/resource_payload_a.txt";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{}, 2},
      {{out, "ZORV", "1"}, 2},
      {{out, "ZORV", "0", a}, 2},
      {{out, "ZORV", "65536", a}, 2},
      {{out, "ZO RV", "1", a}, 2},
      {{out, "ZORV", "\xC3\xA9t\xC3\xA9", a}, 2},
      {{out, "ZORV", "1", a + ".absent"}, 1},
      {{out, "ZORV", "1", a, "zorv", "1", a}, 1},  // one resource twice
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The first case has no arguments to show, so the message is built only when there are more
    // than two.
    EXPECT_EQ(Respack(args), c.status) << (args.size() > 2 ? args[1] + " " + args[2] : "");
    EXPECT_NE(::access(out.c_str(), F_OK), 0) << "a refused run must not leave an output";
  }
  // 65535 is the highest number taken, one below the refused 65536. The type "10" is given as text
  // and looked up below as a number.
  EXPECT_EQ(Respack({out, "ZORV", "65535", a, "10", "Name", a}), 0);
  std::unique_ptr<ResourceModule> m;
  ASSERT_EQ(ResourceModule::Open(out.c_str(), &m), 0u);
  std::span<const uint8_t> bytes;
  // Stored as "Name" and asked for as "name": the lookup ignores case.
  EXPECT_EQ(m->Find(platform::ResId::Number(10), platform::ResId::FromAnsi("name"), &bytes), 0u);
  EXPECT_EQ(m->Find(platform::ResId::FromAnsi("ZORV"), platform::ResId::Number(65535), &bytes), 0u);
  std::remove(out.c_str());
}

}  // namespace
