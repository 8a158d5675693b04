// Symbol visibility of the exported interfaces. Everything else is hidden.
#pragma once

#define ZV_EXPORT __attribute__((visibility("default")))
