// Symbol visibility of the exported interfaces. Everything else is hidden.
#pragma once

#define ZV_EXPORT __attribute__((visibility("default")))
// A member of an exported class that stays inside the library.
#define ZV_LOCAL __attribute__((visibility("hidden")))
