// The SQL handle classes: each holds one counted reference to an interface
// of the SQL component behind a database and forwards its methods to it. A
// handle without an interface answers as each method says: a status of
// -2013, a throw of -2013, or a neutral value. The component's failures
// become the status where a method returns one.
//
// A transaction's handles share one count: only the last one to go, by
// destruction or reassignment, asks the component to roll back, committed
// or not.
#pragma once

#include <stdint.h>

#include "objects/zv_sql_interfaces.h"
#include "objects/zv_types.h"
#include "platform/export.h"

class CZVCOMMAND;
class CZVFIELD;
class CZVFIELDS;
class CZVPARAMETER;
class CZVPARAMETERS;
class CZVRECORDSET;
class CZVTRANSACTION;
struct SqlHandleAccess;

class ZV_EXPORT CZVCONNECTION {
 public:
  CZVCONNECTION();
  CZVCONNECTION(const CZVCONNECTION& other);
  virtual ~CZVCONNECTION();
  CZVCONNECTION& operator=(const CZVCONNECTION& other);

  int16_t CreateTransaction(CZVTRANSACTION& transaction);
  CZVTRANSACTION CreateTransaction();
  int16_t CreateCommand(CZVCOMMAND& command);
  CZVCOMMAND CreateCommand() const;

 private:
  friend struct SqlHandleAccess;
  ZV_LOCAL explicit CZVCONNECTION(CCONNECTIONIMPL* impl);
  ZV_LOCAL CZVCONNECTION& operator=(CCONNECTIONIMPL* impl);
  CCONNECTIONIMPL* impl_;
};

class ZV_EXPORT CZVCOMMAND {
 public:
  CZVCOMMAND();
  CZVCOMMAND(const CZVCOMMAND& other);
  virtual ~CZVCOMMAND();
  CZVCOMMAND& operator=(const CZVCOMMAND& other);

  int16_t SetText(char* text);
  // The "SQLSTR" resource `id` of `module`, a printf format, filled with
  // the arguments. For the application's own texts: values go in as
  // parameters. -100 when the resource is missing, -2430 when the text
  // does not fit 64000 bytes; then nothing reaches the component.
  int16_t SetText(HINSTANCE module, uint16_t id, ...);
  int16_t GetText(char* buffer) const;
  // The recordset handle, when given, takes the result.
  int16_t ExecuteProcedure(CZVRECORDSET* recordset);
  int16_t ExecuteRequete(CZVRECORDSET* recordset);
  int16_t GetParameters(CZVPARAMETERS& parameters) const;
  CZVPARAMETERS GetParameters() const;

  int16_t CreateParameter(char* value, CZVPARAMETER& parameter, char* name) const;
  int16_t CreateParameter(int16_t value, CZVPARAMETER& parameter, char* name) const;
  int16_t CreateParameter(int32_t value, CZVPARAMETER& parameter, char* name) const;
  int16_t CreateParameter(double value, CZVPARAMETER& parameter, char* name) const;
  int16_t CreateParameter(uint16_t value, CZVPARAMETER& parameter, char* name) const;
  int16_t CreateParameter(KVTIME value, CZVPARAMETER& parameter, char* name) const;
  int16_t CreateParameterLDate(int32_t date, CZVPARAMETER& parameter, char* name) const;
  int16_t CreateOutParameter(int16_t a, CZVPARAMETER& parameter, int16_t b, char* name) const;

  CZVPARAMETER CreateParameter(char* value, const char* name) const;
  CZVPARAMETER CreateParameter(int16_t value, const char* name) const;
  CZVPARAMETER CreateParameter(int32_t value, const char* name) const;
  CZVPARAMETER CreateParameter(double value, const char* name) const;
  CZVPARAMETER CreateParameter(uint16_t value, const char* name) const;
  CZVPARAMETER CreateParameter(KVTIME value, const char* name) const;
  CZVPARAMETER CreateParameterLDate(int32_t date, const char* name) const;
  CZVPARAMETER CreateOutParameter(int16_t a, int16_t b, const char* name) const;

  // Creates the parameter and appends it to the command's parameters.
  void AddParameter(char* value, const char* name) const;
  void AddParameter(int16_t value, const char* name) const;
  void AddParameter(int32_t value, const char* name) const;
  void AddParameter(double value, const char* name) const;
  void AddParameter(uint16_t value, const char* name) const;
  void AddParameter(KVTIME value, const char* name) const;
  void AddParameterLDate(int32_t date, const char* name) const;
  void AddParameter(const CZVPARAMETER& parameter) const;

  void SetTagEnable(const char* tag, int enable);
  int IsTagEnable(const char* tag) const;
  int IsOrdered() const;

 private:
  friend struct SqlHandleAccess;
  ZV_LOCAL explicit CZVCOMMAND(CCOMMANDIMPL* impl);
  ZV_LOCAL CZVCOMMAND& operator=(CCOMMANDIMPL* impl);
  CCOMMANDIMPL* impl_;
};

class ZV_EXPORT CZVRECORDSET {
 public:
  CZVRECORDSET();
  CZVRECORDSET(const CZVRECORDSET& other);
  virtual ~CZVRECORDSET();
  CZVRECORDSET& operator=(const CZVRECORDSET& other);

  // 1 without an interface.
  int GetEof() const;
  int GetBof() const;
  int16_t GetFields(CZVFIELDS& fields) const;
  CZVFIELDS GetFields() const;
  int16_t MoveNext();
  int16_t MovePrevious();
  int16_t MoveFirst();
  int16_t MoveLast();
  int16_t GetRecordPos(int32_t* position);
  int32_t GetRecordPos() const;

 private:
  friend struct SqlHandleAccess;
  ZV_LOCAL explicit CZVRECORDSET(CRECORDSETIMPL* impl);
  ZV_LOCAL CZVRECORDSET& operator=(CRECORDSETIMPL* impl);
  CRECORDSETIMPL* impl_;
};

class ZV_EXPORT CZVFIELDS {
 public:
  CZVFIELDS();
  CZVFIELDS(const CZVFIELDS& other);
  virtual ~CZVFIELDS();
  CZVFIELDS& operator=(const CZVFIELDS& other);

  // 0 without an interface or when the component fails.
  int32_t Count() const;
  int16_t Item(int16_t index, CZVFIELD& field) const;
  int16_t Item(char* name, CZVFIELD& field) const;
  CZVFIELD operator[](int16_t index) const;
  CZVFIELD operator[](const char* name) const;

 private:
  friend struct SqlHandleAccess;
  ZV_LOCAL explicit CZVFIELDS(CFIELDSIMPL* impl);
  ZV_LOCAL CZVFIELDS& operator=(CFIELDSIMPL* impl);
  CFIELDSIMPL* impl_;
};

// Getters and setters do nothing without an interface and swallow the
// component's failures; GetSize and GetType then answer 0.
class ZV_EXPORT CZVFIELD {
 public:
  CZVFIELD();
  CZVFIELD(const CZVFIELD& other);
  virtual ~CZVFIELD();
  CZVFIELD& operator=(const CZVFIELD& other);

  int16_t GetSize() const;
  int16_t GetType() const;
  void GetName(char* name) const;
  void GetValue(char* value) const;
  void GetValue(int16_t* value) const;
  void GetValue(int32_t* value) const;
  void GetValue(double* value) const;
  void GetValue(uint16_t* value) const;
  void GetValue(KVTIME* value) const;
  void GetValueLDate(int32_t* date) const;
  void SetValue(char* value);
  void SetValue(int16_t value);
  void SetValue(int32_t value);
  void SetValue(double value);
  void SetValue(uint16_t value);
  void SetValue(KVTIME value);
  void SetValueLDate(int32_t date);

 private:
  friend struct SqlHandleAccess;
  ZV_LOCAL explicit CZVFIELD(CFIELDIMPL* impl);
  ZV_LOCAL CZVFIELD& operator=(CFIELDIMPL* impl);
  CFIELDIMPL* impl_;
};

class ZV_EXPORT CZVPARAMETERS {
 public:
  CZVPARAMETERS();
  CZVPARAMETERS(const CZVPARAMETERS& other);
  virtual ~CZVPARAMETERS();
  CZVPARAMETERS& operator=(const CZVPARAMETERS& other);

  // -2013 without an interface, 0 when the component fails.
  int32_t Count() const;
  int16_t Item(int16_t index, CZVPARAMETER& parameter) const;
  int16_t Item(char* name, CZVPARAMETER& parameter) const;
  CZVPARAMETER operator[](int16_t index) const;
  CZVPARAMETER operator[](const char* name) const;
  // Both do nothing without an interface and swallow failures.
  void Append(const CZVPARAMETER& parameter);
  void Delete(int16_t index);

 private:
  friend struct SqlHandleAccess;
  ZV_LOCAL explicit CZVPARAMETERS(CPARAMETERSIMPL* impl);
  ZV_LOCAL CZVPARAMETERS& operator=(CPARAMETERSIMPL* impl);
  CPARAMETERSIMPL* impl_;
};

class ZV_EXPORT CZVPARAMETER {
 public:
  CZVPARAMETER();
  CZVPARAMETER(const CZVPARAMETER& other);
  virtual ~CZVPARAMETER();
  CZVPARAMETER& operator=(const CZVPARAMETER& other);

  int16_t GetSize() const;
  int16_t GetType() const;
  void GetName(char* name) const;
  void GetValue(char* value) const;
  void GetValue(int16_t* value) const;
  void GetValue(int32_t* value) const;
  void GetValue(double* value) const;
  void GetValue(uint16_t* value) const;
  void GetValue(KVTIME* value) const;
  void GetValueLDate(int32_t* date) const;
  void SetValue(char* value);
  void SetValue(int16_t value);
  void SetValue(int32_t value);
  void SetValue(double value);
  void SetValue(uint16_t value);
  void SetValue(KVTIME value);
  void SetValueLDate(int32_t date);

 private:
  friend struct SqlHandleAccess;
  ZV_LOCAL explicit CZVPARAMETER(CPARAMETERIMPL* impl);
  ZV_LOCAL CZVPARAMETER& operator=(CPARAMETERIMPL* impl);
  CPARAMETERIMPL* impl_;
};

class ZV_EXPORT CZVTRANSACTION {
 public:
  CZVTRANSACTION();
  // Joins the other's transaction.
  CZVTRANSACTION(const CZVTRANSACTION& other);
  // The last handle of a transaction rolls it back (a failure of that is
  // ignored).
  virtual ~CZVTRANSACTION();
  CZVTRANSACTION& operator=(const CZVTRANSACTION& other);

  int16_t Commit();
  int16_t Rollback();

 private:
  friend struct SqlHandleAccess;
  ZV_LOCAL explicit CZVTRANSACTION(CTRANSACTIONIMPL* impl);
  ZV_LOCAL CZVTRANSACTION& operator=(CTRANSACTIONIMPL* impl);
  // Leaves the transaction: the last handle rolls it back.
  void Leave();
  CTRANSACTIONIMPL* impl_;
  // The number of handles of the transaction, shared by them.
  int32_t* handles_;
};
