// Everything one run of the conversion program holds, in one object: what
// the command line asked for, the program's variables and those of its
// procedures, the database in hand and what the run has done so far.  The
// accessors of each part (runSettings(), programVariables(), ...) all
// reach it here.  A test that runs procedures in its own process starts
// them from a fresh state with resetRunState().
#pragma once

#include "app/conv_cemt.h"
#include "app/conv_data.h"
#include "app/conv_rem.h"
#include "app/journal.h"
#include "app/main_procedure.h"
#include "app/preflight.h"
#include "app/program_variables.h"
#include "app/soundex.h"
#include "app/summary.h"

namespace hv::app {

struct RunState {
  RunSettings settings;      // the command line's choices
  ProgramVariables program;  // the program's own variables
  ConvCemtVariables cemt;    // the variables of the procedures
  ConvRemVariables rem;
  SoundexVariables soundex;
  DatabaseInHand inHand;             // the database the run is at
  CurrentDatabase current;           // and how far its conversion has come
  JournalEntry finishedFromJournal;  // the database an interrupted run left
  RunSummary summary;                // what the run has done
};

RunState& runState();

// A fresh state, as at the start of a run.
void resetRunState();

}  // namespace hv::app
