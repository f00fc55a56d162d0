#pragma once
// The first step of both programs, taken before anything opens a file or a socket.

#include <system_error>

namespace platform {

// Gives each of the descriptors 0, 1 and 2 that is closed a device, so that no file or socket
// opened later takes its number and becomes a standard stream (a refusal meant for standard error
// would otherwise go to whoever holds that socket's other end). Standard input gets the null
// device, which reads as empty; standard output and error get /dev/full, where every write fails
// (ENOSPC) as it would on the closed descriptor, so output with nowhere to go is a failed write,
// never a silent success. Ignores SIGPIPE, so a closed pipe is a failed write, and SIGXFSZ, so a
// file-size limit is a failed write (EFBIG) like a full disk rather than the end of the process;
// started programs get both back at their defaults. The error is that of opening a device.
std::error_code prepare_process();

}  // namespace platform
