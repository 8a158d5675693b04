// The SQL handle classes over a fake component: the slot each method form
// calls with its arguments, the references each handle holds, the answers
// without an interface and on the component's failures, and the
// transaction's one rollback.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file_appl_api.h"
#include "scratch_dir.h"
#include "sql_fake.h"
#include "tools/res_writer.h"

namespace {

using namespace sqltest;
using Calls = std::vector<std::string>;

constexpr short kNoInterface = -2013;
constexpr short kComponentFails = -2222;

template <class Handle, class Impl>
Handle On(Impl* impl) {
  // The handle adds a reference of its own: a fake at 0 is at 1 afterwards and returns to 0 when
  // the handle goes.
  return SqlHandleAccess::Make<Handle>(impl);
}

// One handle of each class, each holding its fake.
struct Handles {
  // The casts make Impl the interface type instead of the fake's. Afterwards each of the eight
  // fakes has one reference.
  explicit Handles(FakeComponent& c)
      : connection(On<CZVCONNECTION>(static_cast<CCONNECTIONIMPL*>(&c.connection))),
        command(On<CZVCOMMAND>(static_cast<CCOMMANDIMPL*>(&c.command))),
        recordset(On<CZVRECORDSET>(static_cast<CRECORDSETIMPL*>(&c.recordset))),
        fields(On<CZVFIELDS>(static_cast<CFIELDSIMPL*>(&c.fields))),
        field(On<CZVFIELD>(static_cast<CFIELDIMPL*>(&c.field))),
        parameters(On<CZVPARAMETERS>(static_cast<CPARAMETERSIMPL*>(&c.parameters))),
        parameter(On<CZVPARAMETER>(static_cast<CPARAMETERIMPL*>(&c.parameter))),
        transaction(On<CZVTRANSACTION>(static_cast<CTRANSACTIONIMPL*>(&c.transaction))) {}
  Handles() = default;
  CZVCONNECTION connection;
  CZVCOMMAND command;
  CZVRECORDSET recordset;
  CZVFIELDS fields;
  CZVFIELD field;
  CZVPARAMETERS parameters;
  CZVPARAMETER parameter;
  // Declared last and so destroyed first. It is the only handle here whose destruction calls a
  // logged slot, the rollback.
  CZVTRANSACTION transaction;
};

// One row of the table: a method form, a lambda that calls it and checks the answer, and the log
// it must leave. Two tests run the same rows, once with success and once with the component
// failing.
struct Case {
  const char* what;
  std::function<void(Handles&)> call;
  // The exact calls in order, including a rollback made when a handle local to the lambda is
  // destroyed.
  Calls calls;
};

// Writable arrays, because the forms that fill a handle take char* and a string literal does not
// convert to that. The forms that return a handle accept literal names such as "N".
char kName[] = "N";
char kText[] = "abc";
const KVTIME kTime{2024, 5, 2, 14, 10, 30, 15, 250};
const std::string kTimeText = "2024-5-2-14 10:30:15.250";

// Compares addresses only. The fakes inherit singly, so a fake and its interface start at the same
// address.
template <class H>
bool Holds(const H& handle, const void* impl) {
  return static_cast<const void*>(SqlHandleAccess::Impl(handle)) == impl;
}

// The value methods of a field or parameter handle, whose slots start at
// `name_slot` (GetName) after GetSize 5 and GetType 6.
template <class Handle>
std::vector<Case> ValueCases(Handle Handles::*member, const std::string& fake, int name_slot) {
  // Builds the same text as Counted::Call, so slot(8) for a field is "field.8()". It captures by
  // reference and is used only while the table is built.
  auto slot = [&](int n, const std::string& args = "") {
    return fake + "." + std::to_string(n) + "(" + args + ")";
  };
  // Seven getters lie between GetName and the first setter: a field has name 7, get 8 and set 15,
  // a parameter 8, 9 and 16.
  const int get = name_slot + 1, set = name_slot + 8;
  // The lambdas copy the member pointer, since they run after this function has returned. They
  // pick the field or parameter out of whatever Handles they are given, so one table serves both
  // classes.
  return {
      {"GetSize", [member](Handles& h) { EXPECT_EQ((h.*member).GetSize(), 12); }, {slot(5)}},
      {"GetType", [member](Handles& h) { EXPECT_EQ((h.*member).GetType(), 3); }, {slot(6)}},
      {"GetName",
       [member](Handles& h) {
         char out[16] = {};
         (h.*member).GetName(out);
         EXPECT_STREQ(out, "NAME");
       },
       {slot(name_slot)}},
      {"GetValue KVTIME",
       [member](Handles& h) {
         KVTIME t{};
         (h.*member).GetValue(&t);
         EXPECT_EQ(t.year, 2024);
         EXPECT_EQ(t.millisecond, 250);
       },
       {slot(get)}},
      {"GetValue ushort",
       [member](Handles& h) {
         uint16_t v = 0;
         (h.*member).GetValue(&v);
         EXPECT_EQ(v, 65535);
       },
       {slot(get + 1)}},
      {"GetValue double",
       [member](Handles& h) {
         double v = 0;
         (h.*member).GetValue(&v);
         EXPECT_EQ(v, 2.5);
       },
       {slot(get + 2)}},
      {"GetValue long",
       [member](Handles& h) {
         int32_t v = 0;
         (h.*member).GetValue(&v);
         // Needs more than 16 bits: cut to a short it would become -4464.
         EXPECT_EQ(v, -70000);
       },
       {slot(get + 3)}},
      {"GetValue short",
       [member](Handles& h) {
         int16_t v = 0;
         (h.*member).GetValue(&v);
         EXPECT_EQ(v, -7);
       },
       {slot(get + 4)}},
      {"GetValue text",
       [member](Handles& h) {
         char v[16] = {};
         (h.*member).GetValue(v);
         EXPECT_STREQ(v, "text");
       },
       {slot(get + 5)}},
      {"GetValueLDate",
       [member](Handles& h) {
         int32_t v = 0;
         (h.*member).GetValueLDate(&v);
         EXPECT_EQ(v, 45000);
       },
       {slot(get + 6)}},
      {"SetValue KVTIME", [member](Handles& h) { (h.*member).SetValue(kTime); }, {slot(set, kTimeText)}},
      {"SetValue ushort", [member](Handles& h) { (h.*member).SetValue(uint16_t{65535}); }, {slot(set + 1, "65535")}},
      {"SetValue double", [member](Handles& h) { (h.*member).SetValue(2.5); }, {slot(set + 2, "2.5")}},
      {"SetValue long", [member](Handles& h) { (h.*member).SetValue(int32_t{70000}); }, {slot(set + 3, "70000")}},
      {"SetValue short", [member](Handles& h) { (h.*member).SetValue(int16_t{-5}); }, {slot(set + 4, "-5")}},
      {"SetValue text", [member](Handles& h) { (h.*member).SetValue(kText); }, {slot(set + 5, "abc")}},
      {"SetValueLDate", [member](Handles& h) { (h.*member).SetValueLDate(45000); }, {slot(set + 6, "45000")}},
  };
}

// The lambdas hold c by reference, so c must outlive the table. AddParameter has no slot of its
// own: it creates the parameter, fetches the parameter list and appends to it, so its rows expect
// three calls, such as "command.16(abc,N)", "command.10()" and "parameters.8(parameter)". The
// overload that takes a ready parameter skips the first.
std::vector<Case> EveryMethod(FakeComponent& c) {
  std::vector<Case> cases = {
      // Connection.
      {"CreateTransaction(handle)",
       [&c](Handles& h) {
         CZVTRANSACTION t;
         EXPECT_EQ(h.connection.CreateTransaction(t), 0);
         EXPECT_TRUE(Holds(t, &c.transaction));
         // One reference for the fixture's handle and one for t; a handle that kept its own on top
         // of the given one would make it 3.
         EXPECT_EQ(c.transaction.refs, 2);
         // Another transaction than the fixture's: its last handle rolls back.
       },
       {"connection.5()", "transaction.7()"}},
      {"CreateTransaction()",
       [&c](Handles& h) {
         // The rollback expected below follows the handles copied from one another, not the
         // reference count: the fixture's handle still holds the same fake, yet t is the last of
         // its own group.
         CZVTRANSACTION t = h.connection.CreateTransaction();
         EXPECT_TRUE(Holds(t, &c.transaction));
         EXPECT_EQ(c.transaction.refs, 2);
       },
       {"connection.5()", "transaction.7()"}},
      {"CreateCommand(handle)",
       [&c](Handles& h) {
         CZVCOMMAND command;
         EXPECT_EQ(h.connection.CreateCommand(command), 0);
         EXPECT_TRUE(Holds(command, &c.command));
         EXPECT_EQ(c.command.refs, 2);
       },
       {"connection.6()"}},
      {"CreateCommand()",
       [&c](Handles& h) {
         CZVCOMMAND command = h.connection.CreateCommand();
         EXPECT_TRUE(Holds(command, &c.command));
         EXPECT_EQ(c.command.refs, 2);
       },
       {"connection.6()"}},
      // Command.
      {"SetText(text)", [](Handles& h) { EXPECT_EQ(h.command.SetText(kText), 0); }, {"command.5(abc)"}},
      {"GetText",
       [](Handles& h) {
         char out[32] = {};
         EXPECT_EQ(h.command.GetText(out), 0);
         EXPECT_STREQ(out, "SELECT 1");
       },
       {"command.7()"}},
      {"ExecuteProcedure(recordset)",
       [&c](Handles& h) {
         CZVRECORDSET rs;
         EXPECT_EQ(h.command.ExecuteProcedure(&rs), 0);
         EXPECT_TRUE(Holds(rs, &c.recordset));
         EXPECT_EQ(c.recordset.refs, 2);
       },
       {"command.8(out)"}},
      {"ExecuteProcedure(null)", [](Handles& h) { EXPECT_EQ(h.command.ExecuteProcedure(nullptr), 0); },
       {"command.8(null)"}},
      {"ExecuteRequete(recordset)",
       [&c](Handles& h) {
         CZVRECORDSET rs;
         EXPECT_EQ(h.command.ExecuteRequete(&rs), 0);
         EXPECT_TRUE(Holds(rs, &c.recordset));
       },
       {"command.9(out)"}},
      {"ExecuteRequete(null)", [](Handles& h) { EXPECT_EQ(h.command.ExecuteRequete(nullptr), 0); },
       {"command.9(null)"}},
      {"GetParameters(handle)",
       [&c](Handles& h) {
         CZVPARAMETERS p;
         EXPECT_EQ(h.command.GetParameters(p), 0);
         EXPECT_TRUE(Holds(p, &c.parameters));
         EXPECT_EQ(c.parameters.refs, 2);
       },
       {"command.10()"}},
      {"GetParameters()", [&c](Handles& h) { EXPECT_TRUE(Holds(h.command.GetParameters(), &c.parameters)); },
       {"command.10()"}},
      {"CreateParameter(text, handle)",
       [&c](Handles& h) {
         CZVPARAMETER p;
         // The form that fills a handle takes value, handle, name, while the slot gets only value
         // and name.
         EXPECT_EQ(h.command.CreateParameter(kText, p, kName), 0);
         EXPECT_TRUE(Holds(p, &c.parameter));
         EXPECT_EQ(c.parameter.refs, 2);
       },
       {"command.16(abc,N)"}},
      {"CreateParameter(short, handle)",
       [](Handles& h) {
         CZVPARAMETER p;
         // The braces fix the type and thereby the overload: a plain -5 is an int and would reach
         // slot 14.
         EXPECT_EQ(h.command.CreateParameter(int16_t{-5}, p, kName), 0);
       },
       {"command.15(-5,N)"}},
      {"CreateParameter(long, handle)",
       [](Handles& h) {
         CZVPARAMETER p;
         EXPECT_EQ(h.command.CreateParameter(int32_t{70000}, p, kName), 0);
       },
       {"command.14(70000,N)"}},
      {"CreateParameter(double, handle)",
       [](Handles& h) {
         CZVPARAMETER p;
         EXPECT_EQ(h.command.CreateParameter(2.5, p, kName), 0);
       },
       {"command.13(2.5,N)"}},
      {"CreateParameter(ushort, handle)",
       [](Handles& h) {
         CZVPARAMETER p;
         EXPECT_EQ(h.command.CreateParameter(uint16_t{65535}, p, kName), 0);
       },
       {"command.12(65535,N)"}},
      {"CreateParameter(KVTIME, handle)",
       [](Handles& h) {
         CZVPARAMETER p;
         EXPECT_EQ(h.command.CreateParameter(kTime, p, kName), 0);
       },
       {"command.11(" + kTimeText + ",N)"}},
      {"CreateParameterLDate(handle)",
       [](Handles& h) {
         CZVPARAMETER p;
         // This value has the same type as the long one, so an overload could not tell them apart;
         // the separate name leads to slot 17 instead of 14.
         EXPECT_EQ(h.command.CreateParameterLDate(45000, p, kName), 0);
       },
       {"command.17(45000,N)"}},
      {"CreateOutParameter(handle)",
       [](Handles& h) {
         CZVPARAMETER p;
         // The handle stands between the two numbers; swapped numbers would be logged as "4,3,N".
         EXPECT_EQ(h.command.CreateOutParameter(3, p, 4, kName), 0);
       },
       {"command.18(3,4,N)"}},
      {"CreateParameter(text)",
       [&c](Handles& h) {
         CZVPARAMETER p = h.command.CreateParameter(kText, "N");
         EXPECT_TRUE(Holds(p, &c.parameter));
         EXPECT_EQ(c.parameter.refs, 2);
       },
       {"command.16(abc,N)"}},
      {"CreateParameter(short)", [](Handles& h) { h.command.CreateParameter(int16_t{-5}, "N"); }, {"command.15(-5,N)"}},
      {"CreateParameter(long)", [](Handles& h) { h.command.CreateParameter(int32_t{70000}, "N"); },
       {"command.14(70000,N)"}},
      {"CreateParameter(double)", [](Handles& h) { h.command.CreateParameter(2.5, "N"); }, {"command.13(2.5,N)"}},
      {"CreateParameter(ushort)", [](Handles& h) { h.command.CreateParameter(uint16_t{65535}, "N"); },
       {"command.12(65535,N)"}},
      {"CreateParameter(KVTIME)", [](Handles& h) { h.command.CreateParameter(kTime, "N"); },
       {"command.11(" + kTimeText + ",N)"}},
      {"CreateParameterLDate()", [](Handles& h) { h.command.CreateParameterLDate(45000, "N"); },
       {"command.17(45000,N)"}},
      {"CreateOutParameter()", [](Handles& h) { h.command.CreateOutParameter(3, 4, "N"); }, {"command.18(3,4,N)"}},
      {"AddParameter(text)", [](Handles& h) { h.command.AddParameter(kText, "N"); },
       {"command.16(abc,N)", "command.10()", "parameters.8(parameter)"}},
      {"AddParameter(short)", [](Handles& h) { h.command.AddParameter(int16_t{-5}, "N"); },
       {"command.15(-5,N)", "command.10()", "parameters.8(parameter)"}},
      {"AddParameter(long)", [](Handles& h) { h.command.AddParameter(int32_t{70000}, "N"); },
       {"command.14(70000,N)", "command.10()", "parameters.8(parameter)"}},
      {"AddParameter(double)", [](Handles& h) { h.command.AddParameter(2.5, "N"); },
       {"command.13(2.5,N)", "command.10()", "parameters.8(parameter)"}},
      {"AddParameter(ushort)", [](Handles& h) { h.command.AddParameter(uint16_t{65535}, "N"); },
       {"command.12(65535,N)", "command.10()", "parameters.8(parameter)"}},
      {"AddParameter(KVTIME)", [](Handles& h) { h.command.AddParameter(kTime, "N"); },
       {"command.11(" + kTimeText + ",N)", "command.10()", "parameters.8(parameter)"}},
      {"AddParameterLDate", [](Handles& h) { h.command.AddParameterLDate(45000, "N"); },
       {"command.17(45000,N)", "command.10()", "parameters.8(parameter)"}},
      {"AddParameter(parameter)", [](Handles& h) { h.command.AddParameter(h.parameter); },
       {"command.10()", "parameters.8(parameter)"}},
      {"SetTagEnable", [](Handles& h) { h.command.SetTagEnable("T", 1); }, {"command.19(T,1)"}},
      {"IsTagEnable", [](Handles& h) { EXPECT_EQ(h.command.IsTagEnable("T"), 1); }, {"command.20(T)"}},
      {"IsOrdered", [](Handles& h) { EXPECT_EQ(h.command.IsOrdered(), 1); }, {"command.21()"}},
      // Recordset.
      {"GetEof", [](Handles& h) { EXPECT_EQ(h.recordset.GetEof(), 0); }, {"recordset.5()"}},
      {"GetBof", [](Handles& h) { EXPECT_EQ(h.recordset.GetBof(), 0); }, {"recordset.6()"}},
      {"GetFields(handle)",
       [&c](Handles& h) {
         CZVFIELDS f;
         EXPECT_EQ(h.recordset.GetFields(f), 0);
         EXPECT_TRUE(Holds(f, &c.fields));
         EXPECT_EQ(c.fields.refs, 2);
       },
       {"recordset.7()"}},
      {"GetFields()", [&c](Handles& h) { EXPECT_TRUE(Holds(h.recordset.GetFields(), &c.fields)); },
       {"recordset.7()"}},
      {"MoveNext", [](Handles& h) { EXPECT_EQ(h.recordset.MoveNext(), 0); }, {"recordset.8()"}},
      {"MovePrevious", [](Handles& h) { EXPECT_EQ(h.recordset.MovePrevious(), 0); }, {"recordset.9()"}},
      {"MoveFirst", [](Handles& h) { EXPECT_EQ(h.recordset.MoveFirst(), 0); }, {"recordset.10()"}},
      {"MoveLast", [](Handles& h) { EXPECT_EQ(h.recordset.MoveLast(), 0); }, {"recordset.11()"}},
      {"GetRecordPos(out)",
       [](Handles& h) {
         // GetRecordPos has two forms for slot 12: this one returns a status and fills at, the
         // const one of the next row returns the position itself and lets a failure pass.
         int32_t at = 0;
         EXPECT_EQ(h.recordset.GetRecordPos(&at), 0);
         EXPECT_EQ(at, 77);
       },
       {"recordset.12()"}},
      {"GetRecordPos()", [](Handles& h) { EXPECT_EQ(std::as_const(h.recordset).GetRecordPos(), 77); },
       {"recordset.12()"}},
      // Fields.
      {"Fields Count", [](Handles& h) { EXPECT_EQ(h.fields.Count(), 4); }, {"fields.5()"}},
      {"Fields Item(short)",
       [&c](Handles& h) {
         CZVFIELD f;
         EXPECT_EQ(h.fields.Item(int16_t{2}, f), 0);
         EXPECT_TRUE(Holds(f, &c.field));
         EXPECT_EQ(c.field.refs, 2);
       },
       {"fields.7(2)"}},
      {"Fields Item(name)",
       [](Handles& h) {
         CZVFIELD f;
         EXPECT_EQ(h.fields.Item(kName, f), 0);
       },
       {"fields.6(N)"}},
      {"Fields [short]", [&c](Handles& h) { EXPECT_TRUE(Holds(h.fields[int16_t{2}], &c.field)); }, {"fields.7(2)"}},
      {"Fields [name]", [&c](Handles& h) { EXPECT_TRUE(Holds(h.fields["N"], &c.field)); }, {"fields.6(N)"}},
      // Parameters.
      {"Parameters Count", [](Handles& h) { EXPECT_EQ(h.parameters.Count(), 2); }, {"parameters.5()"}},
      {"Parameters Item(short)",
       [&c](Handles& h) {
         CZVPARAMETER p;
         EXPECT_EQ(h.parameters.Item(int16_t{1}, p), 0);
         EXPECT_TRUE(Holds(p, &c.parameter));
       },
       {"parameters.7(1)"}},
      {"Parameters Item(name)",
       [](Handles& h) {
         CZVPARAMETER p;
         EXPECT_EQ(h.parameters.Item(kName, p), 0);
       },
       {"parameters.6(N)"}},
      {"Parameters [short]", [&c](Handles& h) { EXPECT_TRUE(Holds(h.parameters[int16_t{1}], &c.parameter)); },
       {"parameters.7(1)"}},
      {"Parameters [name]", [&c](Handles& h) { EXPECT_TRUE(Holds(h.parameters["N"], &c.parameter)); },
       {"parameters.6(N)"}},
      {"Parameters Append", [](Handles& h) { h.parameters.Append(h.parameter); }, {"parameters.8(parameter)"}},
      {"Parameters Delete", [](Handles& h) { h.parameters.Delete(1); }, {"parameters.9(1)"}},
      // Transaction.
      {"Commit", [](Handles& h) { EXPECT_EQ(h.transaction.Commit(), 0); }, {"transaction.6()"}},
      {"Rollback", [](Handles& h) { EXPECT_EQ(h.transaction.Rollback(), 0); }, {"transaction.7()"}},
  };
  // These rows come last and add 17 each: size, type, name, seven getters and seven setters. The 7
  // and 8 are the GetName slots, matching the kFirst of the fakes.
  for (Case& v : ValueCases(&Handles::field, "field", 7)) cases.push_back(v);
  for (Case& v : ValueCases(&Handles::parameter, "parameter", 8)) cases.push_back(v);
  return cases;
}

TEST(SqlHandles, EveryMethodCallsItsSlotAndTheReferencesComeBack) {
  FakeComponent c;
  // One component serves the whole table, so each row must bring all counts back to 0 before the
  // next begins.
  for (const Case& k : EveryMethod(c)) {
    SCOPED_TRACE(k.what);
    {
      Handles h(c);
      EXPECT_EQ(c.Refs(), std::vector<int>(8, 1));
      c.TakeLog();
      k.call(h);
      // The handles local to the lambda are gone by now, so their rollbacks are part of the
      // expected log.
      EXPECT_EQ(c.TakeLog(), k.calls);
    }
    // The fixture's transaction rolls back as it goes.
    EXPECT_EQ(c.TakeLog(), Calls{"transaction.7()"});
    EXPECT_EQ(c.Refs(), std::vector<int>(8, 0));
  }
}

// Without an interface nothing is called: statuses are -2013, the methods
// that give a handle or a value throw -2013, the rest answer the neutral
// value or do nothing.
TEST(SqlHandles, WithoutAnInterfaceEachMethodAnswersItsOwnWay) {
  Handles h;
  CZVTRANSACTION t;
  CZVCOMMAND command;
  CZVPARAMETER p;
  CZVFIELD f;
  CZVRECORDSET rs;
  CZVFIELDS fs;
  CZVPARAMETERS ps;
  // Known contents in buffer and at, so that a write made without an interface would show.
  char buffer[8] = "keep";
  int32_t at = 5;
  // The locals are captured by reference and must outlive the list. SetText gets a null module
  // here and must still answer -2013, so the missing interface takes precedence over a missing
  // resource.
  const std::vector<std::pair<const char*, std::function<int16_t()>>> statuses = {
      {"CreateTransaction", [&] { return h.connection.CreateTransaction(t); }},
      {"CreateCommand", [&] { return h.connection.CreateCommand(command); }},
      {"SetText", [&] { return h.command.SetText(kText); }},
      {"SetText(resource)", [&] { return h.command.SetText(nullptr, 1, 2); }},
      {"GetText", [&] { return h.command.GetText(buffer); }},
      {"ExecuteProcedure", [&] { return h.command.ExecuteProcedure(&rs); }},
      {"ExecuteRequete", [&] { return h.command.ExecuteRequete(nullptr); }},
      {"GetParameters", [&] { return h.command.GetParameters(ps); }},
      {"CreateParameter", [&] { return h.command.CreateParameter(2.5, p, kName); }},
      {"CreateParameterLDate", [&] { return h.command.CreateParameterLDate(1, p, kName); }},
      {"CreateOutParameter", [&] { return h.command.CreateOutParameter(1, p, 2, kName); }},
      {"GetFields", [&] { return h.recordset.GetFields(fs); }},
      {"MoveNext", [&] { return h.recordset.MoveNext(); }},
      {"MovePrevious", [&] { return h.recordset.MovePrevious(); }},
      {"MoveFirst", [&] { return h.recordset.MoveFirst(); }},
      {"MoveLast", [&] { return h.recordset.MoveLast(); }},
      {"GetRecordPos(out)", [&] { return h.recordset.GetRecordPos(&at); }},
      {"Fields Item", [&] { return h.fields.Item(int16_t{0}, f); }},
      {"Fields Item(name)", [&] { return h.fields.Item(kName, f); }},
      {"Parameters Item", [&] { return h.parameters.Item(int16_t{0}, p); }},
      {"Parameters Item(name)", [&] { return h.parameters.Item(kName, p); }},
      {"Commit", [&] { return h.transaction.Commit(); }},
      {"Rollback", [&] { return h.transaction.Rollback(); }},
  };
  for (const auto& [what, call] : statuses) EXPECT_EQ(call(), kNoInterface) << what;
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(at, 5);

  // These have no status to return, so the error can only come as an exception.
  const std::vector<std::pair<const char*, std::function<void()>>> throwing = {
      {"CreateTransaction()", [&] { h.connection.CreateTransaction(); }},
      {"CreateCommand()", [&] { h.connection.CreateCommand(); }},
      {"GetParameters()", [&] { h.command.GetParameters(); }},
      {"CreateParameter()", [&] { h.command.CreateParameter(int32_t{1}, "N"); }},
      {"CreateParameterLDate()", [&] { h.command.CreateParameterLDate(1, "N"); }},
      {"CreateOutParameter()", [&] { h.command.CreateOutParameter(1, 2, "N"); }},
      {"AddParameter(value)", [&] { h.command.AddParameter(kTime, "N"); }},
      {"AddParameterLDate", [&] { h.command.AddParameterLDate(1, "N"); }},
      {"AddParameter(parameter)", [&] { h.command.AddParameter(p); }},
      {"SetTagEnable", [&] { h.command.SetTagEnable("T", 1); }},
      {"IsTagEnable", [&] { h.command.IsTagEnable("T"); }},
      {"IsOrdered", [&] { h.command.IsOrdered(); }},
      {"GetFields()", [&] { h.recordset.GetFields(); }},
      {"GetRecordPos()", [&] { std::as_const(h.recordset).GetRecordPos(); }},
      {"Fields []", [&] { h.fields[int16_t{0}]; }},
      {"Fields [name]", [&] { h.fields["N"]; }},
      {"Parameters []", [&] { h.parameters[int16_t{0}]; }},
      {"Parameters [name]", [&] { h.parameters["N"]; }},
  };
  for (const auto& [what, call] : throwing) {
    try {
      call();
      ADD_FAILURE() << what << " did not throw";
    } catch (const FAILINFO& e) {
      EXPECT_EQ(e.GetErreur(), kNoInterface) << what;
    }
  }

  // At the end in both directions, so a loop that runs until GetEof stops at once.
  EXPECT_EQ(h.recordset.GetEof(), 1);
  EXPECT_EQ(h.recordset.GetBof(), 1);
  EXPECT_EQ(h.field.GetSize(), 0);
  EXPECT_EQ(h.field.GetType(), 0);
  EXPECT_EQ(h.parameter.GetSize(), 0);
  EXPECT_EQ(h.parameter.GetType(), 0);
  EXPECT_EQ(h.fields.Count(), 0);
  // Unlike the field count this is the error code. A loop from 0 up to Count still runs zero
  // times, but a comparison with 0 would not find the list empty.
  EXPECT_EQ(h.parameters.Count(), kNoInterface);
  // These return nothing and must not throw, so for the getters the untouched variables are the
  // only sign that nothing was answered.
  h.field.GetName(buffer);
  h.field.GetValue(buffer);
  h.parameter.GetValue(&at);
  h.parameter.GetValueLDate(&at);
  h.field.SetValue(kText);
  h.parameter.SetValueLDate(3);
  h.parameters.Append(p);
  h.parameters.Delete(0);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(at, 5);
}

// The component's failures: statuses carry its code, sizes, types and
// counts are 0, setters, getters, Append and Delete swallow them, and the
// by-value methods and AddParameter let them pass. No reference is lost.
TEST(SqlHandles, TheComponentsFailuresBecomeStatusesOrPass) {
  FakeComponent c;
  std::vector<std::string> passed, swallowed;
  for (const Case& k : EveryMethod(c)) {
    SCOPED_TRACE(k.what);
    {
      // Built before the failure is switched on; the references of h come from AddRef, which does
      // not fail.
      Handles h(c);
      c.log.fail = kComponentFails;
      try {
        // The table's own checks expect success: here only whether the
        // failure passes counts.
        testing::TestPartResultArray ignored;
        // Catches the EXPECT failures of the lambda and sets them aside. It ends with the try
        // block, before the catch body runs, so the check there counts again.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
        k.call(h);
        // Reached when the failure became a status or a neutral answer, or was dropped.
        swallowed.push_back(k.what);
      } catch (const FAILINFO& e) {
        EXPECT_EQ(e.GetErreur(), kComponentFails);
        passed.push_back(k.what);
      }
      // Switched off while h still lives, so the rollback at the end of this scope succeeds. A
      // failing one has its own test.
      c.log.fail = 0;
    }
    c.TakeLog();
    EXPECT_EQ(c.Refs(), std::vector<int>(8, 0));
  }
  // In table order. GetEof and GetBof belong here although they answer 1 without an interface: a
  // missing interface is answered, a failing component is passed on.
  const std::vector<std::string> expected_passed = {
      "CreateTransaction()", "CreateCommand()", "GetParameters()", "CreateParameter(text)",
      "CreateParameter(short)", "CreateParameter(long)", "CreateParameter(double)", "CreateParameter(ushort)",
      "CreateParameter(KVTIME)", "CreateParameterLDate()", "CreateOutParameter()", "AddParameter(text)",
      "AddParameter(short)", "AddParameter(long)", "AddParameter(double)", "AddParameter(ushort)",
      "AddParameter(KVTIME)", "AddParameterLDate", "AddParameter(parameter)", "SetTagEnable", "IsTagEnable",
      "IsOrdered", "GetEof", "GetBof", "GetFields()", "GetRecordPos()", "Fields [short]", "Fields [name]",
      "Parameters [short]", "Parameters [name]"};
  // The order and the full list count, so a method that starts or stops passing failures breaks
  // this.
  EXPECT_EQ(passed, expected_passed);

  // The answers of what swallowed the failure.
  Handles h(c);
  c.log.fail = kComponentFails;
  CZVPARAMETER p;
  EXPECT_EQ(h.command.CreateParameter(2.5, p, kName), kComponentFails);
  EXPECT_EQ(h.recordset.MoveNext(), kComponentFails);
  EXPECT_EQ(h.transaction.Commit(), kComponentFails);
  EXPECT_EQ(h.field.GetSize(), 0);
  EXPECT_EQ(h.parameter.GetType(), 0);
  EXPECT_EQ(h.fields.Count(), 0);
  // 0 here, but -2013 without an interface: for this count the two failures differ.
  EXPECT_EQ(h.parameters.Count(), 0);
  c.log.fail = 0;
}

// --- References -------------------------------------------------------------

TEST(SqlHandles, CopiesAndAssignmentsHoldOneReferenceEach) {
  FakeComponent c;
  CZVRECORDSET rs = On<CZVRECORDSET>(static_cast<CRECORDSETIMPL*>(&c.recordset));
  EXPECT_EQ(c.recordset.refs, 1);
  {
    CZVRECORDSET copy(rs);
    // Copying shares the recordset instead of cloning it: two handles, one fake, two references.
    EXPECT_EQ(c.recordset.refs, 2);
    EXPECT_TRUE(Holds(copy, &c.recordset));
    CZVRECORDSET assigned;
    assigned = rs;
    EXPECT_EQ(c.recordset.refs, 3);
    // Self-assignment must leave the count alone; releasing first could end a real object's life
    // when the handle is its only holder.
    assigned = assigned;
    EXPECT_EQ(c.recordset.refs, 3);
  }
  EXPECT_EQ(c.recordset.refs, 1);

  CZVCONNECTION connection;
  SqlHandleAccess::Assign(connection, static_cast<CCONNECTIONIMPL*>(&c.connection));
  EXPECT_EQ(c.connection.refs, 1);
  // A null pointer empties the handle: the held reference is released and none is added.
  SqlHandleAccess::Assign(connection, static_cast<CCONNECTIONIMPL*>(nullptr));
  EXPECT_EQ(c.connection.refs, 0);
  EXPECT_TRUE(Holds(connection, nullptr));
  // A handle that takes over an interface it holds keeps it.
  CZVCOMMAND command = On<CZVCOMMAND>(static_cast<CCOMMANDIMPL*>(&c.command));
  // The count must end where it began: adding without releasing would leave 2, releasing without
  // adding 0.
  SqlHandleAccess::Assign(command, static_cast<CCOMMANDIMPL*>(&c.command));
  EXPECT_EQ(c.command.refs, 1);
}

// --- Transactions -------------------------------------------------------------

class SqlTransactions : public ::testing::Test {
 protected:
  // Returned as a temporary, so the caller's variable is built in place and no copy appears in the
  // counts.
  CZVTRANSACTION Begin(FakeTransaction& t) { return On<CZVTRANSACTION>(static_cast<CTRANSACTIONIMPL*>(&t)); }
  // Both fakes write here under the name "transaction", so the log alone does not tell which one
  // was called; the reference counts do.
  SqlLog log;
  FakeTransaction first{&log};
  FakeTransaction second{&log};
};

TEST_F(SqlTransactions, OneDestroyedAfterCommitRollsBackOnce) {
  {
    CZVTRANSACTION t = Begin(first);
    // A commit does not end the handle's duty: its destruction still calls slot 7, so the
    // component sees a rollback after the commit.
    EXPECT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(log.calls, (Calls{"transaction.6()", "transaction.7()"}));
  EXPECT_EQ(first.refs, 0);
}

// The parameter is a copy that dies when the call ends. Its commit reaches the component; its end
// must not roll back, since the caller's handle lives on.
void Use(CZVTRANSACTION by_value) { EXPECT_EQ(by_value.Commit(), 0); }

TEST_F(SqlTransactions, ACopyGoneWhileTheOriginalLivesRollsNothingBack) {
  CZVTRANSACTION t = Begin(first);
  { CZVTRANSACTION copy(t); }
  Use(t);
  EXPECT_EQ(first.refs, 1);
  // The caller's transaction is still open: its commit reaches the component.
  EXPECT_EQ(t.Commit(), 0);
  // Read while t still lives. Its own rollback comes only at the end of the test, after this
  // check.
  EXPECT_EQ(log.calls, (Calls{"transaction.6()", "transaction.6()"}));
}

TEST_F(SqlTransactions, OnlyTheLastOfThreeRollsBack) {
  // On the heap, so the test chooses the order in which the handles are destroyed.
  auto* a = new CZVTRANSACTION(Begin(first));
  auto* b = new CZVTRANSACTION(*a);
  auto* c = new CZVTRANSACTION;
  *c = *b;
  EXPECT_EQ(first.refs, 3);
  // The middle copy goes first and the original second: being the original gives no special right
  // to roll back.
  delete b;
  delete a;
  EXPECT_TRUE(log.calls.empty());
  // The only handle left, so its end rolls back and gives up the last reference.
  delete c;
  EXPECT_EQ(log.calls, Calls{"transaction.7()"});
  EXPECT_EQ(first.refs, 0);
}

TEST_F(SqlTransactions, ReassignmentRollsBackWhatTheLastHandleLeaves) {
  CZVTRANSACTION t = Begin(first);
  CZVTRANSACTION u = Begin(second);
  CZVTRANSACTION t2(t);
  // u was its transaction's only handle.
  u = t;
  // The one rollback is that of second, whose last handle just left; first gains u as its third.
  EXPECT_EQ(log.calls, Calls{"transaction.7()"});
  EXPECT_EQ(second.refs, 0);
  EXPECT_EQ(first.refs, 3);
  // Handles of one transaction assigned to each other change nothing.
  t2 = u;
  EXPECT_EQ(first.refs, 3);
  // Taking a new transaction leaves the old one to its other handles.
  SqlHandleAccess::Assign(t, static_cast<CTRANSACTIONIMPL*>(&second));
  // Still the one entry from before: t2 and u keep first, so its count falls from 3 to 2 without a
  // rollback.
  EXPECT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(first.refs, 2);
  EXPECT_EQ(second.refs, 1);
  t = CZVTRANSACTION();
  // Assigning an empty handle makes t let go of second. It was the only one, so the new entry is a
  // rollback of second, not of first.
  EXPECT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(second.refs, 0);
}

TEST_F(SqlTransactions, AFailingRollbackIsIgnored) {
  {
    CZVTRANSACTION t = Begin(first);
    // Set while t lives, so its destructor meets the failure. Destructors are noexcept by default:
    // an exception leaving one would end the whole program.
    log.fail = kComponentFails;
  }
  log.fail = 0;
  EXPECT_EQ(log.calls, Calls{"transaction.7()"});
  // The reference is given back even though the rollback failed.
  EXPECT_EQ(first.refs, 0);
}

// --- Texts from resources -----------------------------------------------------

class SqlTexts : public zvtest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    const std::string format = "SELECT * FROM %s WHERE ID = %d AND PRICE > %.2f";
    // Number 11 is a bare %s, so its argument alone sets the length of the text. Number 13 exists
    // only under another type, so a lookup by number alone would wrongly find it.
    std::vector<restool::ResItem> items = {
        {platform::ResId::FromAnsi("SQLSTR"), platform::ResId::Number(10),
         std::vector<uint8_t>(format.begin(), format.end() + 1)},
        {platform::ResId::FromAnsi("SQLSTR"), platform::ResId::Number(11), Bytes("%s")},
        // Without its zero, as a careless resource compiler might leave it.
        {platform::ResId::FromAnsi("SQLSTR"), platform::ResId::Number(12), {'A', 'B'}},
        {platform::ResId::FromAnsi("OTHER"), platform::ResId::Number(13), Bytes("x")},
    };
    const std::vector<uint8_t> res = restool::BuildResFile(items);
    Put(At("sql.res"), std::string(res.begin(), res.end()));
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without an open
    // module; TearDown runs all the same.
    ASSERT_EQ(FileResOpen(At("sql.res").c_str(), &module_), 0);
  }
  void TearDown() override {
    FileResClose(module_);
    ScratchDir::TearDown();
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end() + 1); }

  FakeComponent c;
  FILERESMODULE module_ = nullptr;
};

TEST_F(SqlTexts, AResourceTextIsFormattedWithTheArguments) {
  CZVCOMMAND command = On<CZVCOMMAND>(static_cast<CCOMMANDIMPL*>(&c.command));
  // The arguments follow the format as with printf and must match it in type: text for %s, int for
  // %d, double for %.2f.
  EXPECT_EQ(command.SetText(module_, 10, "ARTICLES", 42, 9.5), 0);
  // Checked through last_text, because the log cuts the text at 40 characters. 9.5 becomes "9.50"
  // through %.2f.
  EXPECT_EQ(c.command.last_text, "SELECT * FROM ARTICLES WHERE ID = 42 AND PRICE > 9.50");
  EXPECT_EQ(command.SetText(module_, 12), 0);
  // The text ends after the resource's two bytes although no zero follows them there.
  EXPECT_EQ(c.command.last_text, "AB");
  EXPECT_EQ(c.log.calls.size(), 2u);
}

TEST_F(SqlTexts, AMissingResourceOrATextTooLongCallsNothing) {
  CZVCOMMAND command = On<CZVCOMMAND>(static_cast<CCOMMANDIMPL*>(&c.command));
  // -100 is the answer to a resource not found: 99 is in neither type, 13 only under OTHER.
  EXPECT_EQ(command.SetText(module_, 99), -100);
  EXPECT_EQ(command.SetText(module_, 13), -100);
  // 63999 bytes fit with the zero; 64000 do not.
  const std::string fits(63999, 'x'), too_long(64000, 'x');
  // Too long is an error, not a reason to cut: the text takes 64000 bytes and its zero is one more
  // than fits.
  EXPECT_EQ(command.SetText(module_, 11, too_long.c_str()), -2430);
  EXPECT_TRUE(c.log.calls.empty());
  EXPECT_EQ(command.SetText(module_, 11, fits.c_str()), 0);
  // The full length went through, well past the 40 characters of the log.
  EXPECT_EQ(c.command.last_text.size(), 63999u);
  EXPECT_EQ(c.command.refs, 1);
}

}  // namespace
