// RunExtraction over the archive layer: the session supplies the archive's path
// and the password; the run shows the "Extraction Error" box through the
// platform seam. The layer pumps window messages after every buffer.
#include "extract/extraction_run.h"

#include "archive/archive_status.h"
#include "archive/extract_archive.h"
#include "archive/progress_monitor.h"
#include "platform/platform.h"
#include "resources/texts.h"
#include "session/session_state.h"

int32_t RunExtraction(ProgressMonitor& monitor) {
  ArchiveStatus status;
  RunOptions options;
  options.result = &status;
  options.archiveStart = session.archiveStart;
  options.archiveEnd = session.archiveEnd;  // a signed package's table is no archive byte
  // The temporary folder was made empty for this run; after an invalid key
  // it holds what the run before wrote.
  options.folder = session.passwordRetry ? WorkingFolder::FreshAgain : WorkingFolder::Fresh;
  int32_t code = RunArchive(session.archivePath, session.password, monitor, options);
  monitor.DrawPending();  // a run that stopped early shows where it stopped
  // A run the user has cancelled stops with a failed file call: no box for it.
  if (ShowsErrorBox(code) && !RunStopped()) Sys().ShowMessage(status.DetailText(), ExtractionErrorCaption);
  return code;
}
