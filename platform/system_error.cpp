/*
 * Translates errno values and keeps the last system error in three globals that are set together,
 * so code, extended error and errno come from the same record. The two halves are separate:
 * mapErrno records nothing, and a caller passes its result to recordSystemError itself.
 */
#include "platform/system_error.h"

#include <cerrno>

namespace hv::platform {
namespace {
int gLast = 0;
int gExtended = 0;
int gErrno = 0;
}  // namespace

int mapErrno(int err) {
  switch (err) {
    case 0: return kNoError;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case ENAMETOOLONG: return kPathNotFound;
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM: return kAccessDenied;
    case EISDIR:
    case ENOTEMPTY:
    case ETXTBSY: return kAccessDenied;
    case ENOSYS:
    case EOPNOTSUPP: return kInvalidFunction;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kInsufficientMemory;
    case EINVAL: return kInvalidData;
    case ENODEV:
    case ENXIO: return kInvalidDrive;
    case EBUSY: return kCurrentDirectory;
    case EXDEV: return kNotSameDevice;
    case EROFS: return kWriteProtect;
    case EIO: return kGeneralFailure;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EEXIST: return kFileExists;
    // On Linux EWOULDBLOCK is the same value, so a non-blocking lock that is refused also gives 5.
    case EAGAIN: return kAccessDenied;
    default: return kUnknownSystemError;
  }
}

int lastSystemError() { return gLast; }
int lastExtendedError() { return gExtended; }
int lastErrno() { return gErrno; }
// Arguments left out are 0, so recording a bare code also clears the extended error and errno of
// an earlier failure.
void recordSystemError(int code, int extended, int err) {
  gLast = code;
  gExtended = extended;
  gErrno = err;
}

// A copy: the globals keep their values.
SystemErrorRecord takeSystemError() { return {gLast, gExtended, gErrno}; }

void recordSystemError(const SystemErrorRecord& error) {
  recordSystemError(error.code, error.extended, error.err);
}

}  // namespace hv::platform
