// The server's event log: its start and stop, each client's connection,
// opening of a database, disconnection or crash, and unexpected request
// failures. Entries go to one sink: the system log (ident "zorvik", facility
// daemon, and standard error when that is a terminal), or a memory sink in
// tests. Writing an entry never fails a request.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ZorvikCore::ZorvikServer {

struct CSESSION;

enum EventType : uint16_t {
  kEventTypeError = 1,
  kEventTypeWarning = 2,
  kEventTypeInformation = 4,
};

enum EventId : uint32_t {
  kEventNone = 0,  // a line of our own, without an entry of the table
  kEventStart = 0x40000100,
  kEventStop = 0x40000101,
  kEventConnection = 0x40000103,
  kEventOpening = 0x40000104,
  kEventDisconnection = 0x40000105,
  kEventCrash = 0x80000106,
  kEventError = 0xC0000107,
};

struct EVENTENTRY {
  EventType type = kEventTypeInformation;
  uint32_t id = kEventNone;
  bool has_user = false;
  uint32_t uid = 0;      // the session's user, when it has one
  std::string text;      // UTF-8, the insertion strings filled in
  std::string line;      // as the system log shows it
};

class EVENTSINK {
 public:
  virtual ~EVENTSINK() = default;
  virtual void Write(const EVENTENTRY& entry) = 0;
};

// Keeps every entry, for tests.
class MEMORYEVENTSINK : public EVENTSINK {
 public:
  void Write(const EVENTENTRY& entry) override;
  std::vector<EVENTENTRY> Entries() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<EVENTENTRY> entries_;
};

// Makes `sink` the one entries go to and answers the one before; null puts
// the system log back.
EVENTSINK* SetEventSink(EVENTSINK* sink);

// The event source: opened by the server's start, closed by its stop.
void RegisterEventSource();
void DeregisterEventSource();

void LogServerStart();
void LogServerStop();
void LogConnection(const CSESSION& session);
void LogOpening(const CSESSION& session);
void LogDisconnection(const CSESSION& session);
void LogCrash(const CSESSION& session);
// The error entry: the code in decimal and its text; no user without a
// session.
void ReportError(int16_t code, const CSESSION* session);
// A line of the server's own beside the entries (the TCP port, a settings
// problem), in UTF-8.
void LogNotice(EventType type, const std::string& text);

// The line of an entry: the event id in hex (none for a notice), the text,
// and uid=N for a session.
std::string FormatEventLine(const EVENTENTRY& entry);

}  // namespace ZorvikCore::ZorvikServer
