/*
 * Runs the socket layer against real loopback and Unix-domain sockets. The TCP tests listen,
 * connect and accept within one thread, which works because the kernel completes a connection
 * before it is accepted. The local test takes one endpoint name through its states in order: new,
 * in use, left behind by a closed server, and occupied by an ordinary file.
 */
#include "platform/sockets.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "scratch_dir.h"

namespace {

class Sockets : public zvtest::ScratchDir {};

int Option(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  EXPECT_EQ(getsockopt(fd, level, name, &v, &len), 0);
  return v;
}

TEST_F(Sockets, AcceptedTcpClientsKeepAliveWithoutDelay) {
  int err = 0;
  // Port 0 lets the kernel pick a free one, which SocketPort then reads back for the client.
  int listener = platform::ListenTcp("127.0.0.1", 0, 5, &err);
  ASSERT_GE(listener, 0) << err;
  const uint16_t port = platform::SocketPort(listener);
  EXPECT_NE(port, 0);
  int client = platform::ConnectTcp("127.0.0.1", port, &err);
  ASSERT_GE(client, 0) << err;
  pollfd pfd{listener, POLLIN, 0};
  // The accept does not wait for a client, so the connection must be pending before it is called.
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);
  int served = platform::AcceptClient(listener, true, &err);
  ASSERT_GE(served, 0) << err;
  EXPECT_NE(Option(served, SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_NE(Option(served, IPPROTO_TCP, TCP_NODELAY), 0);

  // A send to a peer that is gone fails; it raises no SIGPIPE.
  platform::CloseSocket(client);
  char buf[65536] = {};
  bool sent = true;
  // The first sends may still succeed, as the kernel buffers them until the peer's reset arrives.
  // Up to 64 blocks of 64 KiB, 4 MiB in all, give the failure time to show.
  for (int i = 0; i < 64 && sent; ++i) sent = platform::SendAll(served, buf, sizeof buf, &err);
  EXPECT_FALSE(sent);
  // Which error comes depends on whether the reset is reported by this send or was already taken
  // in.
  EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
  platform::CloseSocket(served);
  platform::CloseSocket(listener);
}

TEST_F(Sockets, AnAcceptWithNoClientPendingDoesNotBlock) {
  int err = 0;
  int listener = platform::ListenTcp("127.0.0.1", 0, 5, &err);
  ASSERT_GE(listener, 0);
  EXPECT_LT(platform::AcceptClient(listener, true, &err), 0);
  EXPECT_EQ(err, EAGAIN);
  platform::CloseSocket(listener);
}

TEST_F(Sockets, LocalEndpointsFolderModesAndLeftovers) {
  const std::string folder = Root() + "/run/deeper";
  int err = 0;
  int a = platform::ListenLocal(folder, "Server", 5, &err);
  ASSERT_GE(a, 0) << err;
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ASSERT_EQ(stat((folder + "/Server").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Connecting to a Unix socket on Linux needs write permission on its file, so owner and group
  // can connect and others cannot.
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  // A live server keeps its socket.
  EXPECT_LT(platform::ListenLocal(folder, "Server", 5, &err), 0);
  EXPECT_EQ(err, EADDRINUSE);
  int client = platform::ConnectLocal(folder + "/Server", &err);
  EXPECT_GE(client, 0);
  platform::CloseSocket(client);

  // A socket file whose server is gone is replaced.
  platform::CloseSocket(a);
  int b = platform::ListenLocal(folder, "Server", 5, &err);
  ASSERT_GE(b, 0) << err;
  platform::CloseSocket(b);
  platform::RemoveLocalSocket(folder + "/Server");
  EXPECT_FALSE(Exists(folder + "/Server"));

  // Anything else of that name is left alone.
  Put(folder + "/Server", "not a socket");
  EXPECT_LT(platform::ListenLocal(folder, "Server", 5, &err), 0);
  EXPECT_EQ(err, EEXIST);
  platform::RemoveLocalSocket(folder + "/Server");
  EXPECT_EQ(Get(folder + "/Server"), "not a socket");

  // A path too long for a socket address.
  EXPECT_LT(platform::ListenLocal(Root() + "/" + std::string(120, 'x'), "Server", 5, &err), 0);
  EXPECT_EQ(err, ENAMETOOLONG);
}

}  // namespace
