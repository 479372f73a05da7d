// hvconv --backup=DIR: a checked copy of every file the run will read or
// change, made before anything of the installation moves.
//
// The files, each found in any letter case and copied under its name as it
// is on disk (a file shared by two databases once):
//   - the profile HVLPRO.DAT with its key files;
//   - for every database the profile names (every slot not marked deleted,
//     whatever the header's counters say) and for the database an
//     interrupted run's journal names: the cemetery, location and
//     remarks-name data files with every key and memo file a declaration of
//     either release, or of the new layout, gives them, and the file that
//     keeps the location records a run refused (LOC1.DUP beside LOC1.DAT);
//   - the files under the temporary names (LOC_TMP, CEMTEMP, CEMTEMP3,
//     REMTEMP) with their key and memo files;
//   - the journal HVCONV.JNL and OPTIONS.CTL of the installation.
// The list does not depend on the release: files of the other release's
// temporary names are copied when they are there, so the backup is made
// before the release screen asks.  A file in a subfolder of the installation
// goes into the same subfolder of DIR.
//
// DIR, relative to the installation or absolute, must be a new folder (its
// parent must exist) or an empty one; it may lie inside the installation.
// Each file is copied with a read lock, committed, read back and compared
// byte for byte with its original (platform/file_copy.h); then DIR (and its
// parent, when DIR was made) is synced, so that a power cut after the run
// has started leaves a whole backup.
//
// Messages on standard error, one line each:
//   hvconv: backup of N files (M bytes) in DIR, each compared with its original
// on success, and otherwise "hvconv: --backup=DIR: ..." saying what is
// wrong; nothing of the installation is changed then, and a backup that
// failed half-way is left in DIR.
#pragma once

#include <cstdint>
#include <string>

namespace hv::app {

struct BackupMade {
  uint32_t files = 0;
  uint64_t bytes = 0;
};

// Makes the backup in `folder` (as the operator gave it).  True with the
// counts; false with the one-line message (without its line end).
bool makeBackup(const std::string& folder, BackupMade* made, std::string* message);

// Makes the backup and says so on standard error; false after the refusal
// has been said, when the run must not start (exit code 255).
bool backUpInstallation(const std::string& folder);

}  // namespace hv::app
