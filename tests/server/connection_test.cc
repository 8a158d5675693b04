// The connection operations on real sockets, on one thread: the listening
// endpoint accepts from the kernel's backlog, so no server thread is needed.
#include "server/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scratch_dir.h"
#include "test_client.h"

namespace {

using namespace ZorvikCore::ZorvikServer;
using zvtest::TestClient;

// Gives each test one listening endpoint and the server's side of one accepted client, both real
// sockets. Open fills the two pointers; a test then drives served_ through the connection
// functions and looks at the bytes from the client's end. A test that makes its own endpoint must
// close it itself.
class Connections : public zvtest::ScratchDir {
 protected:
  // The sockets go before the scratch folder, since the pipe endpoint's socket file lies in it. A
  // test that never called Open passes null to both calls.
  void TearDown() override {
    FreeConnection(served_);
    CloseEndpoint(endpoint_);
    ScratchDir::TearDown();
  }
  // Port 0 lets the kernel pick a free port, so runs side by side do not collide; Open reads the
  // chosen one back with Port().
  ENDPOINTADDRESS Address() { return {kServerPipeName, Root() + "/run", "127.0.0.1", 0}; }
  // A client of `kind` and its connection on the server's side.
  TestClient Open(ConnectionKind kind) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // the client. A failed step is recorded and the next ones still run.
    EXPECT_EQ(CreateEndpoint(&endpoint_, Address(), kind), 0);
    TestClient client = kind == kPipeConnection ? TestClient::Local(endpoint_->SocketPath())
                                                : TestClient::Tcp(endpoint_->Port());
    EXPECT_TRUE(client.Connected());
    // The client has to connect first: with a connection already pending this wait returns at
    // once, where otherwise the only thread would block.
    EXPECT_EQ(WaitForClient(*endpoint_), 0);
    EXPECT_EQ(NewConnection(&served_, kind), 0);
    EXPECT_EQ(AcceptClient(*endpoint_, *served_), 0);
    EXPECT_TRUE(served_->IsConnected());
    return client;
  }
  // Gathers up to n bytes over as many recv calls as it takes. Silence, an error or the end of the
  // stream gives a shorter vector, so a missing byte fails the caller's comparison instead of
  // hanging the test.
  static std::vector<uint8_t> Receive(TestClient& c, size_t n) {
    std::vector<uint8_t> got(n);
    size_t done = 0;
    while (done < n && !c.Quiet(2000)) {
      ssize_t r = recv(c.Descriptor(), got.data() + done, n - done, 0);
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    got.resize(done);
    return got;
  }

  CCONNECTION* endpoint_ = nullptr;
  CCONNECTION* served_ = nullptr;
};

TEST_F(Connections, NegativeLengthsAreRefusedBeforeAnyByte) {
  TestClient c = Open(kTcpConnection);
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(WriteBuffered(*served_, data, -1, true), -3087);
  EXPECT_EQ(WriteBuffered(*served_, data, 3, true), 0);
  // Exactly these three bytes and then silence show that the refused write left nothing in the
  // buffer.
  EXPECT_EQ(Receive(c, 3), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_TRUE(c.Quiet(50));

  c.Send({9, 8, 7, 6});
  uint8_t buf[4] = {};
  EXPECT_EQ(ReadExact(*served_, buf, -4), -3087);
  // Still starts at 9, so the refused read took nothing from the stream.
  EXPECT_EQ(ReadExact(*served_, buf, 4), 0);
  EXPECT_EQ(buf[0], 9);
  EXPECT_EQ(buf[3], 6);
}

TEST_F(Connections, WritesGoOutByFullBuffersAndAtTheEndOfAMessage) {
  TestClient c = Open(kPipeConnection);
  std::vector<uint8_t> big(5000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  // No end of message is given, yet one full buffer of 4096 bytes leaves; 5000 - 4096 = 904 stay
  // behind.
  EXPECT_EQ(WriteBuffered(*served_, big.data(), 5000, false), 0);
  EXPECT_EQ(Receive(c, 4096).size(), 4096u);
  EXPECT_TRUE(c.Quiet(50));  // 904 bytes wait for the end of the message
  // A write of no bytes without the end flag must not flush; the same call with the flag does.
  EXPECT_EQ(WriteBuffered(*served_, nullptr, 0, false), 0);
  EXPECT_TRUE(c.Quiet(50));
  EXPECT_EQ(WriteBuffered(*served_, nullptr, 0, true), 0);
  std::vector<uint8_t> rest = Receive(c, 904);
  ASSERT_EQ(rest.size(), 904u);
  EXPECT_EQ(rest[0], static_cast<uint8_t>(4096));
  // An empty end of message with nothing buffered sends nothing.
  EXPECT_EQ(WriteBuffered(*served_, nullptr, 0, true), 0);
  EXPECT_TRUE(c.Quiet(50));
}

TEST_F(Connections, HeldMessagesLeaveTogetherAndADiscardKeepsThem) {
  TestClient c = Open(kTcpConnection);
  const uint8_t reply[3] = {1, 2, 3}, part[2] = {4, 5}, frame[2] = {6, 7};
  HoldReplies(*served_, true);
  // Complete message, but while replies are held even the end flag sends nothing.
  EXPECT_EQ(WriteBuffered(*served_, reply, 3, true), 0);
  EXPECT_TRUE(c.Quiet(50));
  // A failure cuts only the message it was writing.
  EXPECT_EQ(WriteBuffered(*served_, part, 2, false), 0);
  // Drops 4, 5 and keeps the finished 1, 2, 3, so the client later gets 1, 2, 3, 6, 7 in one run.
  DiscardBuffered(*served_);
  EXPECT_EQ(WriteBuffered(*served_, frame, 2, true), 0);
  EXPECT_EQ(SendHeldReplies(*served_), 0);
  EXPECT_EQ(Receive(c, 5), std::vector<uint8_t>({1, 2, 3, 6, 7}));
  // An interim message goes now; what is written after it waits its end.
  EXPECT_EQ(WriteBuffered(*served_, reply, 3, true), 0);
  EXPECT_EQ(WriteBuffered(*served_, part, 2, false), 0);
  EXPECT_EQ(SendHeldReplies(*served_), 0);
  EXPECT_EQ(Receive(c, 3), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_TRUE(c.Quiet(50));
  HoldReplies(*served_, false);
  // With holding off, the end of this message sends it together with the unfinished part before
  // it: 4, 5, 6, 7.
  EXPECT_EQ(WriteBuffered(*served_, frame, 2, true), 0);
  EXPECT_EQ(Receive(c, 4), std::vector<uint8_t>({4, 5, 6, 7}));
}

TEST_F(Connections, BytesReceivedAheadAreReadFirstAndWakeAPreRead) {
  TestClient c = Open(kPipeConnection);
  std::vector<uint8_t> sent(6100);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> got(sent.size());
  // Never signalled here, so a wait that returns 2 was woken by the pre-read, and 0 means that the
  // time ran out.
  platform::CSYNCEVENT other(0, 0);
  c.Send(std::vector<uint8_t>(sent.begin(), sent.begin() + 100));
  // Asks for 2 of the 100 bytes sent; the other 98 have to wake the next pre-read although the
  // socket may have nothing left to report.
  ASSERT_EQ(ReadExact(*served_, got.data(), 2), 0);
  // The rest of that receive waits in the connection, not in the socket.
  ASSERT_EQ(StartPreRead(*served_, 4), 0);
  EXPECT_EQ(platform::WaitMultipleEvent(0, 2, other, served_->PreReadTarget(), {}, 5000), 2);
  ASSERT_EQ(ReadExact(*served_, got.data() + 2, 98), 0);
  ASSERT_EQ(StartPreRead(*served_, 4), 0);
  // All 100 bytes are consumed by now, so the pre-read must not wake on stale buffered data.
  EXPECT_EQ(platform::WaitMultipleEvent(0, 2, other, served_->PreReadTarget(), {}, 50), 0);
  // Longer than the buffer: read in place.
  c.Send(std::vector<uint8_t>(sent.begin() + 100, sent.end()));
  ASSERT_EQ(ReadExact(*served_, got.data() + 100, 6000), 0);
  EXPECT_EQ(got, sent);
}

TEST_F(Connections, AttentionsDoNothing) {
  TestClient c = Open(kTcpConnection);
  EXPECT_EQ(SendAttention(*served_, 1), 0);
  EXPECT_TRUE(c.Quiet(50));
}

TEST_F(Connections, APreReadWaitsForTheSocketAndReadExactTakesTheBytes) {
  TestClient c = Open(kPipeConnection);
  platform::CSYNCEVENT other(0, 0);
  // A refused pre-read must not leave one pending.
  EXPECT_EQ(StartPreRead(*served_, -1), -3087);
  EXPECT_FALSE(served_->IsPreReadPending());
  EXPECT_EQ(StartPreRead(*served_, 4), 0);
  EXPECT_TRUE(served_->IsPreReadPending());
  EXPECT_EQ(platform::WaitMultipleEvent(0, 2, other, served_->PreReadTarget(), {}, 50), 0);
  c.Send({0, 42, 0, 0});
  // The wait only reports that bytes are there; ReadExact takes them and ends the pending
  // pre-read.
  EXPECT_EQ(platform::WaitMultipleEvent(0, 2, other, served_->PreReadTarget(), {}, 5000), 2);
  uint8_t head[4];
  EXPECT_EQ(ReadExact(*served_, head, 4), 0);
  EXPECT_EQ(head[1], 42);
  EXPECT_FALSE(served_->IsPreReadPending());
  // With the four bytes taken, only this event is ready, hence 1 for the first target.
  other.Signal();
  EXPECT_EQ(platform::WaitMultipleEvent(0, 2, other, served_->PreReadTarget(), {}, 5000), 1);
}

TEST_F(Connections, TheEndOfTheStreamByKind) {
  for (ConnectionKind kind : {kPipeConnection, kTcpConnection}) {
    SCOPED_TRACE(kind);
    TestClient c = Open(kind);
    c.Send({1, 2});
    c.Close();
    uint8_t buf[4];
    // Two of the four bytes arrive before the end, so the read comes up short and reports the code
    // of its kind of connection.
    EXPECT_EQ(ReadExact(*served_, buf, 4), kind == kPipeConnection ? -3109 : 10057);
    FreeConnection(served_);
    CloseEndpoint(endpoint_);
    // Cleared so that TearDown does not release the last pair a second time.
    served_ = endpoint_ = nullptr;
  }
}

TEST_F(Connections, ADisconnectEndsReadsAndListenerWaits) {
  TestClient c = Open(kTcpConnection);
  DisconnectConnection(*served_);
  EXPECT_FALSE(served_->IsConnected());
  uint8_t buf[4];
  EXPECT_EQ(ReadExact(*served_, buf, 4), 10057);
  EXPECT_TRUE(c.SeesEnd());
  DisconnectConnection(*served_);  // twice is harmless

  // Stopping the listener makes the wait return with a code instead of blocking for a client that
  // never comes.
  DisconnectConnection(*endpoint_);
  EXPECT_EQ(WaitForClient(*endpoint_), 10004);

  // A stopped pipe endpoint answers as an aborted wait.
  CCONNECTION* pipe = nullptr;
  ASSERT_EQ(CreateEndpoint(&pipe, Address(), kPipeConnection), 0);
  DisconnectConnection(*pipe);
  EXPECT_EQ(WaitForClient(*pipe), -3995);
  CloseEndpoint(pipe);
}

TEST_F(Connections, NoAppleTalk) {
  // Starts as a non-null junk value, never dereferenced, to show that a failed creation sets the
  // output to null.
  CCONNECTION* adsp = reinterpret_cast<CCONNECTION*>(1);
  EXPECT_EQ(CreateEndpoint(&adsp, Address(), kAdspConnection), 10047);
  EXPECT_EQ(adsp, nullptr);
}

TEST_F(Connections, PipeEndpointModesLiveAndStaleSockets) {
  ASSERT_EQ(CreateEndpoint(&endpoint_, Address(), kPipeConnection), 0);
  const std::string path = Root() + "/run/Server";
  EXPECT_EQ(endpoint_->SocketPath(), path);
  struct stat st;
  // SetUp makes no "run" folder, so it is CreateEndpoint that creates it, with this mode.
  ASSERT_EQ(stat((Root() + "/run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  CCONNECTION* second = nullptr;
  // The first endpoint is still listening on the path, so a second is refused and must not take
  // the socket over.
  EXPECT_EQ(CreateEndpoint(&second, Address(), kPipeConnection), -3231);
  EXPECT_EQ(second, nullptr);
  CloseEndpoint(endpoint_);
  endpoint_ = nullptr;
  EXPECT_FALSE(Exists(path));

  // The socket file of a server that died.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing a bound socket does not remove its file, and nothing listens behind it; such a
  // leftover must not stop a new endpoint.
  close(fd);
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(CreateEndpoint(&endpoint_, Address(), kPipeConnection), 0);
  CloseEndpoint(endpoint_);
  endpoint_ = nullptr;

  // An ordinary file at the path is not a leftover socket: creation fails and the file keeps its
  // content.
  Put(path, "keep");
  EXPECT_EQ(CreateEndpoint(&endpoint_, Address(), kPipeConnection), -3080);
  EXPECT_EQ(Get(path), "keep");
}

}  // namespace
