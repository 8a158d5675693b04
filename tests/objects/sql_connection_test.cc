// The database object's SQL connection: asked of the engine once and kept
// until the database closes, or handed to a connection of the caller's. The
// library's engine has none to give.
#include <gtest/gtest.h>

#include "capi/library_engine.h"
#include "capi/library_entry.h"
#include "capi/op_codes.h"
#include "objects_fixture.h"
#include "sql_fake.h"

namespace {

using namespace objtest;
using sqltest::FakeComponent;

// The library's engine with an SQL component behind it.
class SqlEngine : public LibraryEngine {
 public:
  using LibraryEngine::LibraryEngine;
  // Static, since the entry maker is a plain function and no test holds the engine itself; the
  // fixture sets it before any database opens.
  static inline FakeComponent* component = nullptr;
  static inline int asks = 0;

  void* SqlGetConnection() override {
    ++asks;
    // Given with one reference for the caller.
    component->connection.AddRef();
    // The cast comes before the conversion to void*, because whoever receives the pointer can only
    // turn it back into the exact type it was made from.
    return static_cast<CCONNECTIONIMPL*>(&component->connection);
  }
};

BaseEntry MakeSqlEntry(int16_t handle) { return MakeBaseEntry<SqlEngine>(handle, GetInitContext()); }

class SqlConnectionTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    SqlEngine::component = &component;
    SqlEngine::asks = 0;
    // Installed last, when the component pointer and the counter are ready for the engine.
    SetLibraryEntryMaker(MakeSqlEntry);
  }
  void TearDown() override {
    SetLibraryEntryMaker(nullptr);
    ObjectsTest::TearDown();
  }
  FakeComponent component;
};

TEST_F(SqlConnectionTest, TheCachedConnectionIsAskedOnceAndReleasedByClose) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  // A marker value, so that the later check proves GetSqlConnection itself records its operation
  // code.
  GetBaseObject(db.GetRef()).SetCurrentOperation(99, 0);
  CZVCONNECTION* connection = db.GetSqlConnection();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(db.GetSqlConnection(), connection);
  EXPECT_EQ(SqlEngine::asks, 1);
  // The reference the engine added belongs to the cache; the second call added none.
  EXPECT_EQ(component.connection.refs, 1);
  EXPECT_EQ(GetBaseObject(db.GetRef()).GetCurrentOperation(), opcode::kOpSqlGetConnection);
  CZVCOMMAND command;
  EXPECT_EQ(connection->CreateCommand(command), 0);
  EXPECT_EQ(component.TakeLog(), std::vector<std::string>{"connection.6()"});
  db.Close();
  EXPECT_EQ(component.connection.refs, 0);
  // Closed, nothing is cached and no engine is asked.
  try {
    db.GetSqlConnection();
    ADD_FAILURE() << "a closed database gave a connection";
  } catch (const FAILINFO& e) {
    EXPECT_EQ(e.GetErreur(), -2013);
  }
  EXPECT_EQ(SqlEngine::asks, 1);
}

TEST_F(SqlConnectionTest, AConnectionOfTheCallersTakesItsOwnReference) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  {
    CZVCONNECTION connection;
    db.GetSqlConnection(connection);
    EXPECT_EQ(component.connection.refs, 1);
    // The engine is asked again and gives another reference, while one is released, so the count
    // ends at 1 and asks rises to 2.
    db.GetSqlConnection(connection);
    EXPECT_EQ(component.connection.refs, 1);
    EXPECT_EQ(SqlEngine::asks, 2);
  }
  EXPECT_EQ(component.connection.refs, 0);
  db.Close();
}

// Installs no entry maker, so the databases here run on the library's own engine.
class LibrarySqlTest : public ObjectsTest {};

TEST_F(LibrarySqlTest, TheLibrarysEngineRefusesBothWith2430) {
  CZVDATABASE db(&factory);
  OpenShop(db);
  try {
    db.GetSqlConnection();
    ADD_FAILURE() << "the library gave a connection";
  } catch (const FAILINFO& e) {
    EXPECT_EQ(e.GetErreur(), -2430);
  }
  CZVCONNECTION connection;
  try {
    db.GetSqlConnection(connection);
    ADD_FAILURE() << "the library gave a connection";
  } catch (const FAILINFO& e) {
    EXPECT_EQ(e.GetErreur(), -2430);
  }
  CZVTRANSACTION transaction;
  // The refusal left the handle without an interface, which a status method reports as -2013.
  EXPECT_EQ(connection.CreateTransaction(transaction), -2013);
  db.Close();
}

}  // namespace
