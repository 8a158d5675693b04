// A library whose constructor leaves a marker file: proof that opening it as
// a resource module runs none of its code.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMarker() {
  const char* path = getenv("ZV_MARKER_PATH");
  if (!path) return;
  const int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

extern "C" int MarkerModuleAnswer() { return 7; }
