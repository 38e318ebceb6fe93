// How a run writes its outputs, in a folder that other users may write to
// as well, and puts them in place whole (the files of this folder):
//
// - Opened: the output folder, once, by the path the user chose; in it the
//   run's own hidden folder (".kelvane-output-XXXXXX", mode 0700), made and
//   opened without following a link. The writers create every file through
//   that handle (/proc/self/fd/N/name, never followed through a link), so a
//   folder renamed or swapped meanwhile does not lead them elsewhere
//   (Kelvane.StagedOutput.h). Where /proc does not show the handle, they
//   go by the folder's path, and then only in a folder no other user can
//   change: a run into any other is refused before it writes anything.
//   Nothing else is reached by a path.
// - Owned: a hidden folder, its ".lock" and ".owner", a journal and a claim
//   are followed or removed only when they belong to the user the program
//   runs as (Kelvane.OutputFiles.h); another user's is logged and left.
//   Before anything moves, every earlier file the output replaces or
//   removes is checked: one this user cannot replace (another user's in a
//   sticky folder, a read-only file, something that is no plain file)
//   stops the run with nothing changed, naming the file, its owner and what
//   to do; another user's that may be replaced (a group's folder) is named
//   in the job's note and the log.
// - Journaled: the moves of one output (its files in, the earlier files it
//   no longer has out) are written, whole and synced, to a journal in the
//   output folder before the first of them, under the folder's lock; any
//   later run finishes a journal a killed run left (Kelvane.OutputMove.h).
// - Removed: the run's hidden folder once its files moved in, and the
//   hidden folders of runs that ended that show they are the program's own
//   (an owner file naming this user and the mode the folder was made
//   with, which it still has), emptied only of the names a run writes
//   there (its output files, ".owner", ".lock"); any other folder of such
//   a name, and one holding anything else, sub-folders included, stays and
//   is named in the log.
// - Checked first: a run of several outputs looks at the earlier files of
//   them all before the first is written (something that is no file under
//   the name of one refuses the run there), and a failure after some were
//   put in place names those and the others (Kelvane.OutputSeries.h). The
//   files of names no file had go in first, each only where still no file
//   is: one put there after the look stops the move with the earlier
//   output as it was (Kelvane.OutputMove.h).
#pragma once

#include "Kelvane.StagedOutput.h"
