// The base manager of the server: one process-wide object through which
// every engine object is created and found. It keeps the table of open
// databases (the index is the base's handle), the implementation managers
// (the server registers one, of type 1) with the settings it hands on to
// them, and, as its notification view, the sink every engine object reports
// to. An implementation manager describes one engine implementation and owns
// the factory that makes its engine objects.
//
// The engine never names the server: the type-1 manager comes from the
// function given to SetImplManagerSource, which the server calls before it
// registers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/engine_errors.h"
#include "engine/engine_types.h"
#include "platform/sync.h"

namespace ZorvikObjet {
class CSTANDARDPATHREGISTRY;
}

namespace ZorvikCore {

class CZORVIK;
// The standard-path registry handed to the implementation managers.
using ZorvikObjet::CSTANDARDPATHREGISTRY;

inline constexpr uint16_t kServerImplType = 1;
inline constexpr uint32_t kMaxInterfaceVersion = 0x80000;
inline constexpr int kAppNameSize = 255;
inline constexpr int kStationAddressSize = 20;
using CreatorCode = std::array<char, 4>;
inline constexpr CreatorCode kNoCreator = {'?', '?', '?', '?'};

// The application's notification callback given to Init: (handle, phase, a,
// b, c, d, e) -> its answer. The server gives none.
using NotifyCallback = int16_t (*)(uint16_t handle, int16_t phase, int16_t a, int16_t b,
                                   int32_t c, int16_t d, int32_t e);

class ZORVIKIMPLFACTORY {
 public:
  virtual ~ZORVIKIMPLFACTORY() = default;
  // A new engine object for table slot `slot`, reporting to `notify`.
  virtual CZORVIK* CreateBase(uint16_t slot, ZORVIKNOTIFMANAGERINTF* notify) = 0;
  // Raises -2430.
  virtual void Reserved2();
};

class ZORVIKIMPLMANAGER {
 public:
  ZORVIKIMPLMANAGER() = default;
  ZORVIKIMPLMANAGER(const ZORVIKIMPLMANAGER&) = delete;
  ZORVIKIMPLMANAGER& operator=(const ZORVIKIMPLMANAGER&) = delete;

  // Leaves the base manager's list, so that a manager deleted first at
  // process exit is not deleted again.
  virtual ~ZORVIKIMPLMANAGER();
  virtual void OnRegister() {}
  // Takes the settings and becomes active when it supports
  // `manager_version`; errors are swallowed.
  virtual void Init(uint32_t interface_version, uint32_t manager_version, const char* app_name,
                    uint16_t cache_size, CSTANDARDPATHREGISTRY* registry);
  virtual void Term() {}
  virtual int16_t IsActive() { return active_ ? 1 : 0; }
  virtual const char* GetDescription() = 0;
  virtual const char* GetName() = 0;
  virtual uint32_t GetVersion() = 0;
  virtual uint32_t GetMaxInterfaceVersion() { return kMaxInterfaceVersion; }
  virtual uint16_t GetType() = 0;
  virtual ZORVIKIMPLFACTORY* GetFactory() = 0;
  virtual uint32_t GetInterfaceVersion() { return interface_version_; }
  virtual void SetCreator(const CreatorCode& creator) { creator_ = creator; }
  virtual CreatorCode GetCreator() { return creator_; }
  virtual void SetOptionA(uint32_t value) { option_a_ = value; }
  virtual uint32_t GetOptionA() { return option_a_; }
  // Keeps up to 20 bytes, the rest zero.
  virtual void SetStationAddress(const void* address, int32_t length);
  // The address set, or else the machine's, worked out once.
  virtual void GetStationAddress(uint8_t* out);
  virtual void SetOptionB(uint16_t value) { option_b_ = value; }
  virtual uint16_t GetOptionB() { return option_b_; }
  virtual const char* GetAppName() { return app_name_.data(); }
  virtual CSTANDARDPATHREGISTRY* GetPathRegistry() { return path_registry_; }
  virtual void SetOptionC(uint16_t value) { option_c_ = value; }
  virtual uint16_t GetOptionC() { return option_c_; }
  virtual void SetOptionD(uint32_t value) { option_d_ = value; }
  virtual uint32_t GetOptionD() { return option_d_; }
  virtual void SetCacheSize(uint16_t) {}
  virtual int16_t IsInterfaceVersionSupported(uint32_t version) {
    return version == kMaxInterfaceVersion ? 1 : 0;
  }

 private:
  uint16_t option_b_ = 0;
  bool active_ = false;
  std::array<char, kAppNameSize + 1> app_name_{};
  uint32_t interface_version_ = 0;
  CreatorCode creator_ = kNoCreator;
  uint32_t option_a_ = 0;
  CSTANDARDPATHREGISTRY* path_registry_ = nullptr;
  uint16_t option_c_ = 0;
  uint32_t option_d_ = 0;
  std::mutex station_mutex_;
  bool station_given_ = false;
  std::array<uint8_t, kStationAddressSize> station_{};
};

// Where RegisterImplManagers finds the type-1 manager (made on first use).
using ImplManagerSource = ZORVIKIMPLMANAGER* (*)();
void SetImplManagerSource(ImplManagerSource source);

class ZORVIKMANAGER : public ZORVIKNOTIFMANAGERINTF {
 public:
  ZORVIKMANAGER() = default;
  // Terms and deletes every active manager, then frees both tables (the
  // engine objects still open included).
  ~ZORVIKMANAGER() override;

  // Registers the type-1 manager when none is; errors are swallowed.
  virtual void RegisterImplManagers();
  // Undoes one Init; the last one destroys the base manager.
  virtual void Release();
  // The first Init checks the version (-2603), keeps the settings and
  // initialises every manager; later ones only count. A failed Init leaves
  // the count as it was.
  virtual void Init(uint32_t interface_version, const char* app_name, uint16_t cache_size,
                    NotifyCallback callback);
  virtual void Reserved4() {}
  virtual int16_t GetImplManager(uint16_t type);  // 1, or -2631
  virtual uint16_t GetDefaultImplType() { return kServerImplType; }
  virtual ZORVIKIMPLMANAGER* SelectImplType(uint16_t type);
  virtual uint16_t GetImplType() { return selected_type_; }
  virtual int16_t GetImplManagerNb();
  // Of the n-th manager; -2631 when n is not below the count.
  virtual const char* GetImplDescription(int16_t n);
  virtual const char* GetImplName(int16_t n);
  virtual uint32_t GetImplVersion(int16_t n);
  virtual uint32_t GetImplMaxInterfaceVersion(int16_t n);
  virtual uint16_t GetImplTypeInd(int16_t n);
  virtual int16_t IsImplTypeAvailable(uint16_t type) noexcept;
  virtual CreatorCode GetCreator() { return creator_; }
  virtual void SetCreator(const CreatorCode& creator);
  virtual uint32_t GetOptionA() { return option_a_; }
  virtual void SetOptionA(uint32_t value);
  virtual void SetStationAddress(const void* address, int32_t length);
  virtual uint32_t GetInterfaceVersion() { return interface_version_; }
  virtual uint32_t GetMaxInterfaceVersion() { return kMaxInterfaceVersion; }
  virtual void SetOptionB(uint16_t value);
  virtual uint16_t GetOptionB() { return option_b_; }
  virtual int16_t GetOpenBaseNb();
  // The engine object whose path names the same file as `path`, or null.
  virtual CZORVIK* FindBaseByPath(const char* path);
  virtual CZORVIK* GetBase(int16_t handle);  // -2013 for a bad handle
  // Deletes the engine object and frees its entry; -2013 for a bad handle.
  virtual void CloseBase(int16_t handle);
  virtual int16_t GetOpenBaseInd(int16_t n);  // -2013 past the last
  virtual void SetOptionD(uint32_t value);
  virtual uint32_t GetOptionD() { return option_d_; }
  virtual void SetOptionC(uint16_t value);
  virtual uint16_t GetOptionC() { return option_c_; }

  // A new engine object in the lowest free entry of the table, given the
  // path; -2631 when no implementation makes one or it refuses the base.
  CZORVIK* OpenBaseObject(int16_t mode, const PATHREF* path, int16_t* mode_out);
  // An engine object for table slot `slot` from the type-1 factory, or null.
  CZORVIK* CreateBaseObject(uint16_t slot) noexcept;

  int16_t InitCount() const { return init_count_; }
  // Takes a manager that is being deleted out of the list.
  void ForgetImplManager(ZORVIKIMPLMANAGER* manager) noexcept;

  // --- Notification view ---------------------------------------------------
  int16_t Notify(uint16_t handle, uint16_t kind, int16_t phase, int16_t a, int16_t b, int32_t c,
                 int16_t d, int32_t e, void* information) override;
  void BeginNotify(uint16_t handle, int16_t operation, int16_t argument, int32_t growth) override;
  void EndNotify(uint16_t handle, int16_t operation, int16_t argument, int32_t growth) override;
  int16_t IsNotifyOpen() override { return notify_depth_.load() > 0 ? 1 : 0; }
  void SetNotifyFlag() override { notify_flag_.store(1); }
  uint32_t GetNotifyFlag() override { return notify_flag_.load(); }
  void ClearNotifyFlag() override { notify_flag_.store(0); }

 private:
  ZORVIKIMPLMANAGER* ManagerAt(int16_t n);
  // Calls `set` on every active manager.
  template <class Set>
  void ForEachActive(Set&& set);
  CZORVIK* BaseAt(int16_t handle);  // under table_mutex_

  int16_t init_count_ = 0;
  CreatorCode creator_ = kNoCreator;
  uint32_t option_a_ = 0;
  uint16_t option_b_ = 0;
  // Guards the open-base table, which session threads read while another
  // opens or closes a base.
  platform::CSYNCMUTEX table_mutex_;
  std::vector<CZORVIK*> bases_;
  uint32_t interface_version_ = 0;
  std::array<char, kAppNameSize + 1> app_name_{};
  std::vector<ZORVIKIMPLMANAGER*> managers_;
  NotifyCallback callback_ = nullptr;
  // Changed by every session thread.
  std::atomic<uint16_t> notify_depth_{0};
  uint16_t selected_type_ = 0;
  std::atomic<uint32_t> notify_flag_{0};
  uint16_t option_c_ = 0;
  uint32_t option_d_ = 0;
};

// The base manager, made once on first use.
ZORVIKMANAGER* CreateBaseManager();
// Deletes it when it exists.
void DestroyBaseManager();
// The base manager, or null when none exists.
ZORVIKMANAGER* GetBaseManager();

}  // namespace ZorvikCore
