// A fake SQL component: one object of each interface, owned by the test,
// each counting its references and writing every slot it is called on,
// with its arguments, into one log. A component told to fail throws its
// code from every slot but AddRef and Release.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/failinfo.h"
#include "objects/sql_handle_support.h"
#include "objects/zv_sql.h"

namespace sqltest {

struct SqlLog {
  std::vector<std::string> calls;
  // Zero means success. Any other value is thrown by Counted::Call, after the call has been
  // logged.
  short fail = 0;
};

// Pointers are logged as they come, and a std::string built from a null one would be undefined
// behaviour.
inline std::string Text(const char* s) { return s ? s : "null"; }
// Nothing is padded, so 5 milliseconds print as ".5". Weekday comes before day: {2024, 5, 2, 14,
// 10, 30, 15, 250} gives "2024-5-2-14 10:30:15.250".
inline std::string Of(const KVTIME& t) {
  char out[64];
  std::snprintf(out, sizeof out, "%u-%u-%u-%u %u:%u:%u.%u", t.year, t.month, t.weekday, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return out;
}
// Kept apart from the template because std::to_string(2.5) would give "2.500000"; %g gives "2.5",
// with six significant digits at most.
inline std::string Of(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%g", v);
  return out;
}
// Takes the integer types; the overloads for KVTIME and double win over it on an exact match.
template <class T>
std::string Of(T v) {
  return std::to_string(v);
}
inline std::string Of(char* s) { return Text(s); }

// Slots 0 to 4 of every fake.
template <class I>
class Counted : public I {
 public:
  // Both pointers are kept, not what they point to: the log must outlive the fake, and so must the
  // name, which is why literals are passed.
  Counted(SqlLog* log, const char* name) : log_(log), name_(name) {}
  // Counts start at 0 and reaching 0 frees nothing, since the test owns the fakes. So refs shows
  // exactly the references still held.
  uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
  uint32_t Release() override {
    // Checked before the decrement: a release at 0 fails the test and leaves the count at -1.
    EXPECT_GT(refs, 0) << name_ << " released once too often";
    return static_cast<uint32_t>(--refs);
  }
  // Reserved slots still log, so a call that lands on the wrong slot shows up in the compared log.
  void Reserved2() override { Call(2, "never"); }
  void Reserved3() override { Call(3, "never"); }
  void Reserved4() override { Call(4, "never"); }

  int refs = 0;

 protected:
  // Logs "name.slot(arguments)", then fails when told to.
  void Call(int slot, const std::string& arguments = "") {
    // Logged before the throw, so a failing call still leaves its trace. For example, Call(8,
    // "out") on the command writes "command.8(out)".
    log_->calls.push_back(std::string(name_) + "." + std::to_string(slot) + "(" + arguments + ")");
    if (log_->fail != 0) Raise(log_->fail);
  }
  // An interface given to the caller carries one reference for it.
  template <class T>
  static T* Given(T* p) {
    // The slots below run this after Call, so a thrown failure leaves the count as it was.
    if (p) p->AddRef();
    return p;
  }

 private:
  SqlLog* log_;
  const char* name_;
};

// The value slots a field and a parameter share, from `first` on.
template <class I, int kFirst>
class FakeValue : public Counted<I> {
 public:
  using Counted<I>::Counted;
  using Counted<I>::Call;
  int16_t GetSize() override { return Call(5), int16_t{12}; }
  int16_t GetType() override { return Call(6), int16_t{3}; }
  void GetName(char* name) override {
    // A field starts at 7 and a parameter at 8, so the KVTIME getter is slot 8 or 9 and the KVTIME
    // setter slot 15 or 16.
    Call(kFirst);
    std::strcpy(name, "NAME");
  }
  // The comma makes Call run first: when it throws, the caller's variable stays unwritten. The
  // same holds for the getters below.
  void GetValue(KVTIME* v) override { Call(kFirst + 1), *v = KVTIME{2024, 5, 2, 14, 10, 30, 15, 250}; }
  void GetValue(uint16_t* v) override { Call(kFirst + 2), *v = 65535; }
  void GetValue(double* v) override { Call(kFirst + 3), *v = 2.5; }
  // Outside the 16-bit range, so a handle that went through the short form would lose the value.
  void GetValue(int32_t* v) override { Call(kFirst + 4), *v = -70000; }
  void GetValue(int16_t* v) override { Call(kFirst + 5), *v = -7; }
  void GetValue(char* v) override { Call(kFirst + 6), std::strcpy(v, "text"); }
  void GetValueLDate(int32_t* v) override { Call(kFirst + 7), *v = 45000; }
  void SetValue(KVTIME v) override { Call(kFirst + 8, Of(v)); }
  void SetValue(uint16_t v) override { Call(kFirst + 9, Of(v)); }
  void SetValue(double v) override { Call(kFirst + 10, Of(v)); }
  void SetValue(int32_t v) override { Call(kFirst + 11, Of(v)); }
  void SetValue(int16_t v) override { Call(kFirst + 12, Of(v)); }
  void SetValue(char* v) override { Call(kFirst + 13, Text(v)); }
  void SetValueLDate(int32_t v) override { Call(kFirst + 14, Of(v)); }
};

using FakeField = FakeValue<CFIELDIMPL, 7>;

class FakeParameter : public FakeValue<CPARAMETERIMPL, 8> {
 public:
  using FakeValue::FakeValue;
  // This extra slot is what moves the value slots of a parameter up by one.
  void Reserved7() override { Call(7, "never"); }
};

class FakeFields : public Counted<CFIELDSIMPL> {
 public:
  FakeFields(SqlLog* log, FakeField* field) : Counted(log, "fields"), field_(field) {}
  int32_t Count() override { return Call(5), 4; }
  CFIELDIMPL* Item(char* name) override { return Call(6, Text(name)), Given(field_); }
  CFIELDIMPL* Item(int16_t index) override { return Call(7, Of(index)), Given(field_); }

 private:
  FakeField* field_;
};

class FakeParameters : public Counted<CPARAMETERSIMPL> {
 public:
  FakeParameters(SqlLog* log, FakeParameter* parameter) : Counted(log, "parameters"), parameter_(parameter) {}
  int32_t Count() override { return Call(5), 2; }
  CPARAMETERIMPL* Item(char* name) override { return Call(6, Text(name)), Given(parameter_); }
  CPARAMETERIMPL* Item(int16_t index) override { return Call(7, Of(index)), Given(parameter_); }
  // Tells by address whether the very parameter this component gives out came back.
  void Append(CPARAMETERIMPL* p) override { Call(8, p == parameter_ ? "parameter" : "other"); }
  void Delete(int16_t index) override { Call(9, Of(index)); }

 private:
  FakeParameter* parameter_;
};

class FakeRecordset : public Counted<CRECORDSETIMPL> {
 public:
  FakeRecordset(SqlLog* log, FakeFields* fields) : Counted(log, "recordset"), fields_(fields) {}
  int GetEof() override { return Call(5), 0; }
  int GetBof() override { return Call(6), 0; }
  CFIELDSIMPL* GetFields() override { return Call(7), Given(fields_); }
  void MoveNext() override { Call(8); }
  void MovePrevious() override { Call(9); }
  void MoveFirst() override { Call(10); }
  void MoveLast() override { Call(11); }
  int32_t GetRecordPos() override { return Call(12), 77; }

 private:
  FakeFields* fields_;
};

class FakeCommand : public Counted<CCOMMANDIMPL> {
 public:
  FakeCommand(SqlLog* log, FakeRecordset* recordset, FakeParameters* parameters, FakeParameter* parameter)
      : Counted(log, "command"), recordset_(recordset), parameters_(parameters), parameter_(parameter) {}
  // The log keeps the first 40 characters; last_text keeps everything, but only when Call did not
  // throw.
  void SetText(char* text) override { Call(5, Text(text).substr(0, 40)), last_text = text; }
  void Reserved6() override { Call(6, "never"); }
  void GetText(char* buffer) override { Call(7), std::strcpy(buffer, "SELECT 1"); }
  void ExecuteProcedure(CRECORDSETIMPL** out) override { Execute(8, out); }
  void ExecuteRequete(CRECORDSETIMPL** out) override { Execute(9, out); }
  CPARAMETERSIMPL* GetParameters() override { return Call(10), Given(parameters_); }
  CPARAMETERIMPL* CreateParameter(KVTIME v, char* n) override { return Made(11, Of(v), n); }
  CPARAMETERIMPL* CreateParameter(uint16_t v, char* n) override { return Made(12, Of(v), n); }
  CPARAMETERIMPL* CreateParameter(double v, char* n) override { return Made(13, Of(v), n); }
  CPARAMETERIMPL* CreateParameter(int32_t v, char* n) override { return Made(14, Of(v), n); }
  CPARAMETERIMPL* CreateParameter(int16_t v, char* n) override { return Made(15, Of(v), n); }
  CPARAMETERIMPL* CreateParameter(char* v, char* n) override { return Made(16, Text(v), n); }
  CPARAMETERIMPL* CreateParameterLDate(int32_t v, char* n) override { return Made(17, Of(v), n); }
  CPARAMETERIMPL* CreateOutParameter(int16_t a, int16_t b, char* n) override {
    return Made(18, Of(a) + "," + Of(b), n);
  }
  void SetTagEnable(const char* tag, int on) override { Call(19, Text(tag) + "," + Of(on)); }
  int IsTagEnable(const char* tag) override { return Call(20, Text(tag)), 1; }
  int IsOrdered() override { return Call(21), 1; }

  std::string last_text;

 private:
  // A null out is valid and means the caller wants no recordset, so no reference is given.
  void Execute(int slot, CRECORDSETIMPL** out) {
    Call(slot, out ? "out" : "null");
    if (out) *out = Given(recordset_);
  }
  // The callers have already turned the value into text; for CreateOutParameter that is both
  // numbers, as in "3,4".
  CPARAMETERIMPL* Made(int slot, const std::string& value, char* name) {
    Call(slot, value + "," + Text(name));
    return Given(parameter_);
  }
  FakeRecordset* recordset_;
  FakeParameters* parameters_;
  FakeParameter* parameter_;
};

class FakeTransaction : public Counted<CTRANSACTIONIMPL> {
 public:
  explicit FakeTransaction(SqlLog* log) : Counted(log, "transaction") {}
  void Reserved5() override { Call(5, "never"); }
  void Commit() override { Call(6); }
  void Rollback() override { Call(7); }
};

class FakeConnection : public Counted<CCONNECTIONIMPL> {
 public:
  FakeConnection(SqlLog* log, FakeTransaction* transaction, FakeCommand* command)
      : Counted(log, "connection"), transaction_(transaction), command_(command) {}
  CTRANSACTIONIMPL* CreateTransaction() override { return Call(5), Given(transaction_); }
  CCOMMANDIMPL* CreateCommand() override { return Call(6), Given(command_); }

 private:
  FakeTransaction* transaction_;
  FakeCommand* command_;
};

// One of each, wired as a component would give them.
struct FakeComponent {
  // The fakes below store the addresses of this log and of each other, so a copied component would
  // still point into the first one. Pass it by reference.
  SqlLog log;
  FakeField field{&log, "field"};
  FakeParameter parameter{&log, "parameter"};
  FakeFields fields{&log, &field};
  FakeParameters parameters{&log, &parameter};
  FakeRecordset recordset{&log, &fields};
  FakeCommand command{&log, &recordset, &parameters, &parameter};
  FakeTransaction transaction{&log};
  FakeConnection connection{&log, &transaction, &command};

  // Every reference count, in one line.
  std::vector<int> Refs() const {
    // Eight entries, in this order; tests compare them with std::vector<int>(8, n).
    return {field.refs,     parameter.refs, fields.refs,       parameters.refs,
            recordset.refs, command.refs,   transaction.refs, connection.refs};
  }
  // Empties the log as well, so the next look sees only later calls.
  std::vector<std::string> TakeLog() { return std::exchange(log.calls, {}); }
};

}  // namespace sqltest
