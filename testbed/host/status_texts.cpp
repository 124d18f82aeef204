/*
 * Turns status numbers into text using a printer model's language module. The constructor finds
 * the data file, reads the module's name from it and loads the module; Describe builds a status
 * object from the same data file and draws its texts from that module. If no module was loaded,
 * Describe returns an empty string.
 */
#include "status_texts.h"

#include <memory>

#include "install/install_paths.h"
#include "install/language.h"
#include "status/status_info.h"

StatusTexts::StatusTexts(const std::string& driver, const std::string& model, const std::string& datFile)
    : m_datFile(datFile) {
    if (m_datFile.empty()) {
        char found[pnx::kPathBuf] = {0};
        if (pnx::GetProfilePath(found, driver.c_str(), model.c_str())) m_datFile = found;
    }
    char resDll[pnx::kPathBuf] = {0};
    if (m_datFile.empty() || pnx::GetLanguageProfileString("ResDll", resDll, sizeof(resDll), m_datFile.c_str()) != 0)
        return;
    size_t slash = m_datFile.find_last_of('\\');
    // The module is looked for beside the data file: C:\a\x.dat with ResDll y.dll gives
    // C:\a\y.dll.
    m_moduleName = (slash == std::string::npos ? std::string() : m_datFile.substr(0, slash + 1)) + resDll;
    // Mapped for its resources only; none of its code runs.
    m_module = LoadLibraryExA(m_moduleName.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // A non-empty name thus means a loaded module, which callers test.
    if (!m_module) m_moduleName.clear();
}

StatusTexts::~StatusTexts() {
    if (m_module) FreeLibrary(m_module);
}

std::string StatusTexts::Describe(unsigned channel, int statusNo) const {
    if (!m_module) return std::string();
    pnx::CStatusInfo info(m_datFile);
    // Channel 0 is replaced by 4; other values pass unchanged.
    std::unique_ptr<pnx::CPrinterStatus> status = info.CreateStatusObject(channel ? channel : 4, nullptr, 0, statusNo);
    if (!status) return std::string();
    char title[1024] = {0}, message[1024] = {0};
    // As the status window shows a record: the second text is its title.
    status->GetSecondText(m_module, title, sizeof(title));
    status->GetFirstText(m_module, message, sizeof(message));
    return std::string(title) + ": " + message;
}
