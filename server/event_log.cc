/*
 * Turns server events into log entries and hands each to the current sink. The Log functions and
 * ReportError fill a French message with cleaned text, then the local Write adds the session's
 * user, builds the display line and calls the sink. The sink is a process-wide atomic pointer;
 * while it is null, entries go to syslog. Both sinks guard their own shared state with a mutex, so
 * several threads may log at once.
 */
#include "server/event_log.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/file_api.h"
#include "platform/charset.h"
#include "server/csession.h"
#include "engine/czorvik.h"
#include "server/error_texts.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// openlog may keep this pointer instead of copying the text, so it must stay valid for as long as
// the log is in use; a literal does.
constexpr const char* kIdent = "zorvik";
constexpr size_t kMaxPathText = 260;

class SYSLOGSINK : public EVENTSINK {
 public:
  // A type other than error or warning is logged as LOG_INFO.
  void Write(const EVENTENTRY& entry) override {
    const int priority = entry.type == kEventTypeError     ? LOG_ERR
                         : entry.type == kEventTypeWarning ? LOG_WARNING
                                                           : LOG_INFO;
    // Never as a format: the line holds client text.
    syslog(LOG_DAEMON | priority, "%s", entry.line.c_str());
    if (isatty(STDERR_FILENO)) {
      std::lock_guard lock(stderr_mutex_);
      std::fprintf(stderr, "%s: %s\n", kIdent, entry.line.c_str());
    }
  }

 private:
  std::mutex stderr_mutex_;
};

// The local static is initialised once even when two threads log their first entries together.
SYSLOGSINK& SystemSink() {
  static SYSLOGSINK* sink = new SYSLOGSINK;  // outlives every thread at exit
  return *sink;
}

// Not owned. A thread may still be writing through the pointer it loaded before a swap, so a
// replaced sink must outlive the writes already under way.
std::atomic<EVENTSINK*> current_sink{nullptr};

EVENTSINK& Sink() {
  EVENTSINK* sink = current_sink.load();
  return sink ? *sink : SystemSink();
}

// Text from a client is data: control characters become '?'.
std::string Printable(std::string text) {
  // The cast matters where char is signed: without it the bytes of a UTF-8 sequence, 0x80 and
  // above, would be negative, pass the test and be replaced. "PC\n1" becomes "PC?1".
  for (char& c : text)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// A name may fill its whole field without a zero, so the scan stops at `size`.
std::string AnsiField(const char* text, size_t size) {
  return Printable(platform::AnsiToUtf8(text, strnlen(text, size)));
}

// Fills %1 and %2 of `message`; nothing in an insertion is read as a mark.
std::string Fill(const char* message, const std::string& first, const std::string& second = {}) {
  std::string out;
  for (const char* p = message; *p; ++p) {
    // A '%' before any other character is copied as it is. At the end of the message p[1] is the
    // closing zero, so the test stays inside the string.
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      out += p[1] == '1' ? first : second;
      // Skips the digit; the loop's own step skips the '%'.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void Write(EventType type, uint32_t id, const CSESSION* session, std::string text) {
  EVENTENTRY entry;
  entry.type = type;
  entry.id = id;
  if (session && session->identity.Known()) {
    entry.has_user = true;
    entry.uid = static_cast<uint32_t>(session->identity.uid);
  }
  entry.text = std::move(text);
  // Comes last because the line is made from the id, text and user set above.
  entry.line = FormatEventLine(entry);
  try {
    Sink().Write(entry);
  } catch (...) {
    // A log that cannot be written loses the entry, never the request.
  }
}

void StationEntry(EventType type, uint32_t id, const char* message, const CSESSION& session) {
  Write(type, id, &session,
        Fill(message, AnsiField(session.station_name.data(), session.station_name.size())));
}

}  // namespace

void MEMORYEVENTSINK::Write(const EVENTENTRY& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

// Returns a copy, so the caller can walk it without the lock while other threads add entries.
std::vector<EVENTENTRY> MEMORYEVENTSINK::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void MEMORYEVENTSINK::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

// The answer is null when the system log was in use, so passing it back later restores that state
// too.
EVENTSINK* SetEventSink(EVENTSINK* sink) { return current_sink.exchange(sink); }

// LOG_NDELAY connects to the system log now instead of at the first entry.
void RegisterEventSource() { openlog(kIdent, LOG_PID | LOG_NDELAY, LOG_DAEMON); }

void DeregisterEventSource() { closelog(); }

std::string FormatEventLine(const EVENTENTRY& entry) {
  // Needs 10 bytes: eight hex digits, a space and the zero. A connection by user 501 gives
  // "40000103 Connexion avec 'PC1'. uid=501".
  char head[16] = "";
  if (entry.id != kEventNone) std::snprintf(head, sizeof head, "%08" PRIX32 " ", entry.id);
  std::string line = head + entry.text;
  if (entry.has_user) line += " uid=" + std::to_string(entry.uid);
  return line;
}

void LogServerStart() {
  Write(kEventTypeInformation, kEventStart, nullptr, "Démarrage de Serveur Korvel.");
}

void LogServerStop() {
  Write(kEventTypeInformation, kEventStop, nullptr, "Arrêt de Serveur Korvel.");
}

void LogConnection(const CSESSION& session) {
  StationEntry(kEventTypeInformation, kEventConnection, "Connexion avec '%1'.", session);
}

void LogOpening(const CSESSION& session) {
  // The database's path made full, as the file functions make it.
  char full[kPathSize] = "";
  if (session.database) {
    const char* path = session.database->GetBasePath().path;
    // A nonzero result means no full path was made, so the path is logged as the database holds
    // it, cut to fit with its zero. Without a database or a path the entry shows empty quotes.
    if (path[0] != '\0' && FileGetFullPathStr(path, full) != 0) {
      const size_t n = strnlen(path, sizeof full - 1);
      std::memcpy(full, path, n);
      full[n] = '\0';
    }
  }
  Write(kEventTypeInformation, kEventOpening, &session,
        Fill("Ouverture de '%1'.", Printable(std::string(full, strnlen(full, kMaxPathText)))));
}

void LogDisconnection(const CSESSION& session) {
  StationEntry(kEventTypeInformation, kEventDisconnection, "Déconnexion '%1'.", session);
}

void LogCrash(const CSESSION& session) {
  StationEntry(kEventTypeWarning, kEventCrash, "Plantage '%1'.", session);
}

// The number shown is the code as passed in, even when GetErrorText falls back to the text for
// unknown codes.
void ReportError(int16_t code, const CSESSION* session) {
  char text[kErrorTextSize] = "";
  const int32_t length = GetErrorText(code, text);
  Write(kEventTypeError, kEventError, session,
        Fill("Erreur [%1] : %2", std::to_string(code),
             Printable(platform::AnsiToUtf8(text, static_cast<size_t>(length)))));
}

// The text is already UTF-8, so it is cleaned without the conversion that station names get.
void LogNotice(EventType type, const std::string& text) {
  Write(type, kEventNone, nullptr, Printable(text));
}

}  // namespace ZorvikCore::ZorvikServer
