// The one SessionState of the process, zero at start.
#include "session/session_state.h"

SessionState session = {};
