// The title and message of a status record, from the language resource
// module of the model, as a host shows them.
#pragma once

#include <windows.h>

#include <string>

class StatusTexts {
public:
    // Finds the model's data file (unless given) and its language module.
    StatusTexts(const std::string& driver, const std::string& model, const std::string& datFile);
    ~StatusTexts();
    StatusTexts(const StatusTexts&) = delete;
    StatusTexts& operator=(const StatusTexts&) = delete;

    const std::string& ModuleName() const { return m_moduleName; }
    // "Title: message" of the record of a status number on a channel.
    std::string Describe(unsigned channel, int statusNo) const;

private:
    std::string m_datFile;
    std::string m_moduleName;
    HMODULE m_module = nullptr;
};
