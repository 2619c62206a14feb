// The one SessionState of the process, zero at start.
#include "app/session_state.h"

SessionState session = {};
