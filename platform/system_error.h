// System error numbers in the older system's numbering, and the last one seen.
//
// Linux errno values are mapped onto the numbers the fatal report and the
// data file engine expect: 2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, 8 insufficient memory,
// 12 invalid access code (given to a name that is not a regular file),
// 15 invalid drive, 16 current directory, 17 not same device, 18 no more
// files.  An errno without a counterpart maps to a number above 18 (shown as
// "UNKNOWN DOS ERROR").  A lock conflict is 5 with the extended error 32.
#pragma once

namespace hv::platform {

enum SystemError : int {
  kNoError = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  // "Invalid access code": what stands under the name is not a regular file
  // (a folder, a FIFO, a device or a socket), which no file call reads or
  // writes.  No errno maps to it.
  kNotRegularFile = 12,
  kInvalidData = 13,
  kInvalidDrive = 15,
  kCurrentDirectory = 16,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kWriteProtect = 19,      // read-only file system
  kGeneralFailure = 31,    // input/output error
  kSharingViolation = 32,  // extended error of a lock conflict
  kDiskFull = 39,          // a full disk, or a file at the size limit
  kFileExists = 80,
  kUnknownSystemError = 83,
};

int mapErrno(int err);

// The last system error number recorded by an Env call (0 after success)
// and the extended error that goes with it (32 for a sharing conflict).
int lastSystemError();
int lastExtendedError();
// The errno behind the last failure, for messages on Linux.
int lastErrno();
void recordSystemError(int code, int extended = 0, int err = 0);

// A system error as one call recorded it.  A failure takes it from the
// call that caused it, as that call fails, and keeps it: the calls made
// on the way to the report (closing the file, removing a half-made one,
// cleaning up after a key) record errors of their own, mostly 0, and the
// report shows the error of the call that failed, not theirs.
struct SystemErrorRecord {
  int code = kNoError;
  int extended = 0;
  int err = 0;  // errno

  // A full disk, or a file at the process's size limit (ENOSPC, EDQUOT,
  // EFBIG).
  bool diskFull() const { return code == kDiskFull; }
};

// What the last call recorded, taken as it stands now.
SystemErrorRecord takeSystemError();
// Records a taken error as the last one again.
void recordSystemError(const SystemErrorRecord& error);

}  // namespace hv::platform
