// LocateTool: settles which Quillex.exe the import uses and leaves its full
// path in session.toolPath. Returns non-zero when toolPath holds a usable
// tool, zero when the user gave up (session.cancelled is then 1).
#pragma once

int LocateTool();
