// The process's one registry of standard paths: made on first use with the
// machine's six standard folders, deleted at process exit. The base manager
// hands it to every implementation manager.
#pragma once

#include "engine/standard_path_registry.h"

namespace ZorvikObjet {

class CSTANDARDPATHMANAGER final : public CSTANDARDPATHREGISTRY {
 public:
  // Registers each standard folder that the machine has, in id order.
  CSTANDARDPATHMANAGER();
};

// The manager, made once also under concurrent first use.
CSTANDARDPATHMANAGER* CreatePathManager();

}  // namespace ZorvikObjet
