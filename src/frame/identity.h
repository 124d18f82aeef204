// Who sits at the screen and what the machine is: the operating-system
// version, the terminal-services session, the owners of processes, the
// user's profile-list entry, and the printer-open call used to test whether a
// printer exists. Every failure gives 0, an empty string or "not found".
#pragma once

#include "frame/os_version.h"
#include "frame/printer_open.h"
#include "frame/process_owner.h"
#include "frame/profile_list.h"
#include "frame/session.h"
