// Notifications of the library: engine events (creation 100, index filling
// 101, automatic growth 104, in phases 1 begin, 2 step, 3 end), the opening
// (phase 10) and closing (phase 11) of a database and the change codes 4 to
// 9 of ZV_Notify. They reach first the sink that the object API attaches to
// an engine object, then the application's callback.
#pragma once

#include <array>
#include <cstdint>

#include "engine/czorvik.h"
#include "engine/engine_types.h"

using ZorvikCore::kEventCreation;
using ZorvikCore::kEventGrowth;
using ZorvikCore::kEventIndexFill;
using ZorvikCore::kPhaseBegin;
using ZorvikCore::kPhaseClosing;
using ZorvikCore::kPhaseEnd;
using ZorvikCore::kPhaseOpened;
using ZorvikCore::kPhaseStep;

// The five values as the sink receives them: one byte-packed record
// {a i16, b i16, c i32, d i16, e i32} in host order.
class NOTIFYVALUES {
 public:
  static constexpr int kSize = 14;
  NOTIFYVALUES(int16_t a, int16_t b, int32_t c, int16_t d, int32_t e);
  explicit NOTIFYVALUES(const uint8_t* record);

  const uint8_t* Bytes() const { return bytes_.data(); }
  int16_t A() const;
  int16_t B() const;
  int32_t C() const;
  int16_t D() const;
  int32_t E() const;

 private:
  std::array<uint8_t, kSize> bytes_{};
};
static_assert(sizeof(NOTIFYVALUES) == NOTIFYVALUES::kSize);

// What the object API's database object offers as a notification sink.
class INotifySink {
 public:
  virtual ~INotifySink() = default;
  // `values` is a NOTIFYVALUES record. Never raises.
  virtual void DispatchNotify(int16_t phase, const uint8_t* values) = 0;
  // Whether the application asked to cancel the running operation.
  virtual int32_t IsNotifyAborted() = 0;
  virtual void ResetNotifyAbort() = 0;
};

struct CINITCONTEXT;

// The notification path of one engine object, given to it at construction
// as its notification view. The engine's SendNotification arrives here with
// the cancellable flag in place of the kind.
class LibraryNotifier : public ZorvikCore::ZORVIKNOTIFMANAGERINTF {
 public:
  explicit LibraryNotifier(CINITCONTEXT& context) : context_(context) {}

  void AttachSink(INotifySink* sink) { sink_ = sink; }
  INotifySink* Sink() const { return sink_; }

  // The sink, then the callback. A cancel that the sink asked for is kept
  // across a begin, answers 1 at a step without calling the callback, and
  // is cleared without effect by an end, an opening or a closing; a step's
  // answer is otherwise the callback's. Never raises.
  int16_t Notify(uint16_t handle, uint16_t cancellable, int16_t phase, int16_t a, int16_t b,
                 int32_t c, int16_t d, int32_t e, void* information) override;
  // Nothing in the library opens a notification bracket.
  void BeginNotify(uint16_t, int16_t, int16_t, int32_t) override {}
  void EndNotify(uint16_t, int16_t, int16_t, int32_t) override {}
  int16_t IsNotifyOpen() override { return 0; }
  void SetNotifyFlag() override {}
  uint32_t GetNotifyFlag() override { return 0; }
  void ClearNotifyFlag() override {}

 private:
  CINITCONTEXT& context_;
  INotifySink* sink_ = nullptr;
};

// Sends a notification of the engine object through its notification view.
int16_t SendLibraryNotification(ZorvikCore::CZORVIK& engine, bool cancellable, int16_t phase,
                                int16_t a, int16_t b, int32_t c, int16_t d, int32_t e);
// A cancellable step of an operation: raises -2602 when its answer asks to
// stop.
void NotifyStep(ZorvikCore::CZORVIK& engine, int16_t a, int16_t event, int32_t c);
