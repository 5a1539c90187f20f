// Pipe buffers on Linux: F_SETPIPE_SZ, up to the system's limit for unprivileged processes.
#include "desktop/platform/streams.hpp"

#include <fcntl.h>

namespace hdl_vorlen_desktop::platform {

void widen_pipe(int fd) {
  // Refused for anything but a pipe, and beyond /proc/sys/fs/pipe-max-size: then the default
  // buffer stays.
  (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace hdl_vorlen_desktop::platform
