// What the preferences dialog asks of the companion programs and of the
// machine-wide state beside them, behind one interface: the tray notifier's
// Run entry and start, the agent, the communication setup tool, and the
// checks that decide what the dialog offers. Tests install their own steps
// to see what the dialog asked for, or to play a standard user.
#pragma once

#include <windows.h>

namespace pnx {

class CompanionSteps {
public:
    virtual ~CompanionSteps() = default;

    // The per-user Run entry of the printer's notifier: written when
    // trayIconEnable is 1, removed otherwise. 1 done, 0 the command line does
    // not fit (nothing changed).
    virtual int RegisterNotifierRun(DWORD trayIconEnable, const char* printerName, const char* driverName,
                                    const char* portName, const char* modelID) = 0;
    // Starts the notifier for the printer now: 1 started, 0 not.
    virtual int LaunchNotifier(DWORD trayIconEnable, const char* printerName, const char* driverName,
                               const char* portName, const char* modelID) = 0;

    // The agent's window exists.
    virtual bool AgentWindowExists() = 0;
    // Brings the agent up to date and starts it (1), or stops it (0): 1, or
    // kAgentRefused (agent.h) when its folder is not trusted.
    virtual int SetSIDMAgent(int enable) = 0;

    // Runs the communication setup tool to allow (1) or forbid (0) its
    // service to watch the printer, with the wait dialog of the resource
    // module (owned by owner) while it runs, and tells the user when it did
    // not succeed: 1 the tool answered success, 0 otherwise.
    virtual int RunSetupTool(const char* resourceModulePath, HWND owner, int enable) = 0;
    // The same without wait dialog and without waiting: 1 the tool was started.
    virtual int SetSAgent(int enable) = 0;

    // The permission as the communication library's keys hold it: 0 or more.
    virtual int GetAllowMonitoring(int generation) = 0;
    // Windows 9x only: the network protocol that the communication library
    // cannot watch is installed without the newer component (1 or 0).
    virtual int IsNwlinkWithoutQxapi(int generation) = 0;
    // The user belongs to the local administrators.
    virtual bool IsAdminUser() = 0;
    // The process may change machine-wide state itself (an elevated token,
    // or an administrator's full one before Vista).
    virtual bool IsElevated() = 0;
};

// The steps in use: the real ones unless a test installed others.
CompanionSteps& Companion();
// Installs steps (null: the real ones again) and returns the previous ones.
CompanionSteps* SetCompanionSteps(CompanionSteps* steps);

}  // namespace pnx
