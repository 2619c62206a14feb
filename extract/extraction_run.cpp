// RunExtraction over the archive layer: the session supplies the archive's path
// and the password; the layer shows its own "Extraction Error" box through the
// platform seam and pumps window messages after every buffer.
#include "extract/extraction_run.h"

#include "session/session_state.h"
#include "archive/extract_archive.h"

int32_t RunExtraction(ProgressMonitor& monitor) {
  return ExtractArchive(session.archivePath, session.password, monitor);
}
