// The interfaces of the SQL component that may stand behind a database:
// the component supplies them, the SQL handle classes call them. Each is a
// counted object: slot 0 AddRef, slot 1 Release; the slots the handles never
// call are declared so that every other one keeps its place. A method that
// gives another interface gives it with one reference for the caller; a
// failure is thrown as a FAILINFO.
#pragma once

#include <stdint.h>

// A time as the component passes it.
struct KVTIME {
  // Eight 16-bit fields in a row leave no padding, so the struct takes 16 bytes. It is passed by
  // value below, so its size and field order are part of the call. The order is that of the Win32
  // SYSTEMTIME, with weekday between month and day.
  uint16_t year;
  uint16_t month;
  uint16_t weekday;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
};

// The interfaces refer to each other by pointer only, so these declarations suffice whatever the
// order of the classes below.
class CCOMMANDIMPL;
class CFIELDIMPL;
class CFIELDSIMPL;
class CPARAMETERIMPL;
class CPARAMETERSIMPL;
class CRECORDSETIMPL;
class CTRANSACTIONIMPL;

// Slots 0 to 4 of every interface.
class CSQLCOUNTEDIMPL {
 public:
  // Single inheritance puts these five first in every derived table, so a class's own methods
  // start at slot 5. A virtual added here would shift them all.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;

 protected:
  // Protected and not virtual: it takes no slot, and a delete through this type does not compile.
  // Holders give an object up with Release.
  ~CSQLCOUNTEDIMPL() = default;
};

// The root of the chain: a connection gives commands, a command gives recordsets and parameters,
// and a recordset gives its fields.
class CCONNECTIONIMPL : public CSQLCOUNTEDIMPL {
 public:
  virtual CTRANSACTIONIMPL* CreateTransaction() = 0;  // 5
  virtual CCOMMANDIMPL* CreateCommand() = 0;          // 6

 protected:
  ~CCONNECTIONIMPL() = default;
};

class CCOMMANDIMPL : public CSQLCOUNTEDIMPL {
 public:
  // The void methods have no status to return: coming back without a throw is the success.
  virtual void SetText(char* text) = 0;                              // 5
  virtual void Reserved6() = 0;                                      // 6
  virtual void GetText(char* buffer) = 0;                            // 7
  // The recordset comes back through the argument, not as the result.
  virtual void ExecuteProcedure(CRECORDSETIMPL** recordset) = 0;     // 8, null: no recordset
  virtual void ExecuteRequete(CRECORDSETIMPL** recordset) = 0;       // 9
  virtual CPARAMETERSIMPL* GetParameters() = 0;                      // 10
  // The slots of the overloads follow this order, the reverse of the one in CZVCOMMAND. Swapping
  // two still compiles but calls the wrong slot: with 14 and 15 exchanged, an int32_t value would
  // reach the int16_t method.
  virtual CPARAMETERIMPL* CreateParameter(KVTIME value, char* name) = 0;    // 11
  virtual CPARAMETERIMPL* CreateParameter(uint16_t value, char* name) = 0;  // 12
  virtual CPARAMETERIMPL* CreateParameter(double value, char* name) = 0;    // 13
  virtual CPARAMETERIMPL* CreateParameter(int32_t value, char* name) = 0;   // 14
  virtual CPARAMETERIMPL* CreateParameter(int16_t value, char* name) = 0;   // 15
  virtual CPARAMETERIMPL* CreateParameter(char* value, char* name) = 0;     // 16
  // A date is an int32_t like the value of slot 14, so only a separate name can tell the two
  // apart.
  virtual CPARAMETERIMPL* CreateParameterLDate(int32_t date, char* name) = 0;  // 17
  // Both numbers come before the name here, while the status form in CZVCOMMAND has the parameter
  // handle between them.
  virtual CPARAMETERIMPL* CreateOutParameter(int16_t a, int16_t b, char* name) = 0;  // 18
  virtual void SetTagEnable(const char* tag, int enable) = 0;        // 19
  virtual int IsTagEnable(const char* tag) = 0;                      // 20
  virtual int IsOrdered() = 0;                                       // 21

 protected:
  ~CCOMMANDIMPL() = default;
};

class CRECORDSETIMPL : public CSQLCOUNTEDIMPL {
 public:
  virtual int GetEof() = 0;                // 5
  virtual int GetBof() = 0;                // 6
  virtual CFIELDSIMPL* GetFields() = 0;    // 7
  virtual void MoveNext() = 0;             // 8
  virtual void MovePrevious() = 0;         // 9
  virtual void MoveFirst() = 0;            // 10
  virtual void MoveLast() = 0;             // 11
  virtual int32_t GetRecordPos() = 0;      // 12

 protected:
  ~CRECORDSETIMPL() = default;
};

class CFIELDSIMPL : public CSQLCOUNTEDIMPL {
 public:
  virtual int32_t Count() = 0;                  // 5
  // A literal 0 converts equally well to char* and int16_t, so Item(0) is ambiguous: pass a typed
  // index.
  virtual CFIELDIMPL* Item(char* name) = 0;     // 6
  virtual CFIELDIMPL* Item(int16_t index) = 0;  // 7

 protected:
  ~CFIELDSIMPL() = default;
};

class CFIELDIMPL : public CSQLCOUNTEDIMPL {
 public:
  virtual int16_t GetSize() = 0;               // 5
  virtual int16_t GetType() = 0;               // 6
  virtual void GetName(char* name) = 0;        // 7
  virtual void GetValue(KVTIME* value) = 0;    // 8
  virtual void GetValue(uint16_t* value) = 0;  // 9
  virtual void GetValue(double* value) = 0;    // 10
  virtual void GetValue(int32_t* value) = 0;   // 11
  virtual void GetValue(int16_t* value) = 0;   // 12
  // No length is passed, so the caller must provide a buffer large enough for the text.
  virtual void GetValue(char* value) = 0;      // 13
  virtual void GetValueLDate(int32_t* date) = 0;  // 14
  virtual void SetValue(KVTIME value) = 0;     // 15
  virtual void SetValue(uint16_t value) = 0;   // 16
  virtual void SetValue(double value) = 0;     // 17
  virtual void SetValue(int32_t value) = 0;    // 18
  virtual void SetValue(int16_t value) = 0;    // 19
  virtual void SetValue(char* value) = 0;      // 20
  virtual void SetValueLDate(int32_t date) = 0;  // 21

 protected:
  ~CFIELDIMPL() = default;
};

class CPARAMETERSIMPL : public CSQLCOUNTEDIMPL {
 public:
  virtual int32_t Count() = 0;                        // 5
  virtual CPARAMETERIMPL* Item(char* name) = 0;       // 6
  virtual CPARAMETERIMPL* Item(int16_t index) = 0;    // 7
  virtual void Append(CPARAMETERIMPL* parameter) = 0;  // 8
  virtual void Delete(int16_t index) = 0;             // 9

 protected:
  ~CPARAMETERSIMPL() = default;
};

class CPARAMETERIMPL : public CSQLCOUNTEDIMPL {
 public:
  virtual int16_t GetSize() = 0;               // 5
  virtual int16_t GetType() = 0;               // 6
  // This slot puts each later method one above its CFIELDIMPL counterpart: GetName is 8 instead of
  // 7, SetValueLDate 22 instead of 21. The two interfaces cannot stand in for each other.
  virtual void Reserved7() = 0;                // 7
  virtual void GetName(char* name) = 0;        // 8
  virtual void GetValue(KVTIME* value) = 0;    // 9
  virtual void GetValue(uint16_t* value) = 0;  // 10
  virtual void GetValue(double* value) = 0;    // 11
  virtual void GetValue(int32_t* value) = 0;   // 12
  virtual void GetValue(int16_t* value) = 0;   // 13
  virtual void GetValue(char* value) = 0;      // 14
  virtual void GetValueLDate(int32_t* date) = 0;  // 15
  virtual void SetValue(KVTIME value) = 0;     // 16
  virtual void SetValue(uint16_t value) = 0;   // 17
  virtual void SetValue(double value) = 0;     // 18
  virtual void SetValue(int32_t value) = 0;    // 19
  virtual void SetValue(int16_t value) = 0;    // 20
  virtual void SetValue(char* value) = 0;      // 21
  virtual void SetValueLDate(int32_t date) = 0;  // 22

 protected:
  ~CPARAMETERIMPL() = default;
};

class CTRANSACTIONIMPL : public CSQLCOUNTEDIMPL {
 public:
  // Holds slot 5, so that Commit stays at 6 and Rollback at 7.
  virtual void Reserved5() = 0;  // 5
  virtual void Commit() = 0;     // 6
  // Can also arrive after a Commit, since the last handle to go calls it either way.
  virtual void Rollback() = 0;   // 7

 protected:
  ~CTRANSACTIONIMPL() = default;
};
