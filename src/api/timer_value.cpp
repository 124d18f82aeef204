// PrGetTimerValue: how often the host polls a channel. A per-driver registry
// setting wins; otherwise string 1340 of the language resource module, three
// times as long for a network channel.
#include <cstdio>
#include <string>

#include "comm/qx_channel.h"
#include "frame/decimal.h"
#include "frame/export_frame.h"
#include "frame/handles.h"
#include "frame/module_state.h"
#include "frame/monitor_interval.h"
#include "frame/reg_key.h"
#include "install/install_paths.h"
#include "install/resource_module_path.h"
#include "frame/string_resource.h"

namespace pnx {

namespace {
const DWORD kNetworkModeBit = 0x8000;
}  // namespace

int GetTimerValue(const TraceScope& scope, unsigned int channelNo, int* pbNetwork) {
    ModuleState& state = GetModuleState();
    const PrinterInfo& info = state.m_printerInfo;
    if (info.m_nState < 0) return -1;
    CQxChannel channel(1, info.PrinterName.c_str(), 0, 0);
    if (!channel.IsEnabled()) return -1;
    if (channel.SelectChannel(channelNo, 0x0004) == 0) return -1;
    const bool network = (channel.GetChannelMode() & kNetworkModeBit) != 0;

    const std::string keyPath = DriverKeyPath(info.DriverName);
    std::string text;
    {
        RegKey key(HKEY_LOCAL_MACHINE, keyPath.c_str());
        if (key.IsOpen()) {
            if (pbNetwork) *pbNetwork = network ? 1 : 0;
            text = key.QueryString(network ? "NetworkMonitoringTimer" : "LocalMonitoringTimer", "", 260);
        }
    }
    scope.Printf("Get Timer String(for Registry) : %s\n", text.c_str());

    if (text.empty()) {
        if (info.ResDll.empty()) return -1;
        // The module lies beside the data file, never found through the
        // loader's search path.
        const std::string path = ResourceModulePath(info.ResDll, info.DatFileName);
        if (path.empty()) return -1;
        unique_hmodule module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!module) return -1;
        char number[261] = {0};
        // A module without string 1340 gives no interval: -1, as every other
        // failure does.
        if (LoadStringAnsi(module.get(), kIdsLocalMonitoringInterval, number, sizeof(number)) <= 0) return -1;
        int interval = ParseDecimalPrefix(number);
        if (network) interval = NetworkMonitoringInterval(interval);
        scope.Printf("Return, Timer Value(for Resource) : %d\n", interval);
        return interval;
    }
    size_t comma = text.find(',');
    int interval = ParseDecimalPrefix(text.substr(0, comma).c_str());
    if (interval == 0) return -1;
    scope.Printf("Return, Timer Value(for Registry) : %d\n", interval);
    return interval;
}

}  // namespace pnx
