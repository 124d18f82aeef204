// Launch parameter records of the companion programs: the switches that name
// the printer a companion serves, in their two textual forms, a command line
// (switches with quoted values, optionally length-prefixed) and a parameter
// file (one switch per line, CR LF). Pure, no <windows.h>: the file system,
// printer and registry steps live in the Win32 side.
//
// Every limit is a refusal, never a cut: a cut printer name names another
// printer and a cut line can lose a switch, so text that does not fit, a
// length prefix that does not match its value, or an unterminated quoted
// value makes the whole parse fail and leaves the record unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pnx {

constexpr std::size_t kLaunchTextMax = 259;   // command line and every value
constexpr std::size_t kOptionNameMax = 79;    // longer names are never a known switch

// One switch: name without its slash, and its value when it has one.
struct CmdOption {
    std::string name;
    std::string value;
    bool hasValue = false;
};

enum class OptionScan { kFound, kEnd, kRefused };

// Reads the option that starts at or after *pos in text and moves *pos past
// it. Quoted text between options (a quoted program path) is skipped whole.
[[nodiscard]] OptionScan ScanOption(const std::string& text, std::size_t* pos, CmdOption* out);

// Builds a command line from options: flags as "/N", values always
// length-prefixed ("/N8\"value\"") so that quotes and slashes in them stay
// inside. False (out untouched) for an empty or unusable name, a value longer
// than kLaunchTextMax, or a line longer than kLaunchTextMax.
[[nodiscard]] bool BuildCommandLine(const std::vector<CmdOption>& options, std::string* out);

// Splits one parameter file line: name after the first slash, value between
// the first double quote after the name and the last one of the line. False
// for a value whose closing quote is missing. No slash gives an empty name.
[[nodiscard]] bool ParseLine(const std::string& line, CmdOption* out);

// A name this library gives its parameter files: "K_S", 1 to 8 hexadecimal
// digits, ".tmp", any case, no directory part.
[[nodiscard]] bool IsParamFileName(const std::string& name);

// True when path is dir (with its trailing separator) followed by a
// parameter file name; directories compare without regard to case.
[[nodiscard]] bool IsParamFileIn(const std::string& path, const std::string& dir);

class CCommandLine {
public:
    CCommandLine() = default;
    CCommandLine(const CCommandLine&) = default;
    CCommandLine& operator=(const CCommandLine&) = default;
    virtual ~CCommandLine() = default;

    // Stores the text; false (nothing stored) when longer than kLaunchTextMax.
    [[nodiscard]] bool SetCommandLine(const std::string& text);
    const std::string& CommandLine() const { return m_cmdLine; }

protected:
    std::string m_cmdLine;
};

class CLaunchParams : public CCommandLine {
public:
    CLaunchParams() = default;
    ~CLaunchParams() override = default;

    void Reset();

    // Stores one switch: string switches take the value, flags are set, other
    // names are ignored. False for a value longer than kLaunchTextMax.
    [[nodiscard]] bool SetParam(const std::string& name, const std::string& value);

    // Value length of the option with that index of the stored command line,
    // or -1 when there are fewer options or the scan is refused on the way.
    int GetCmdOption(int index, CmdOption* out) const;

    // Applies every option of the stored command line; /F sets the parameter
    // file name, /A the file name. On refusal the record is unchanged.
    [[nodiscard]] bool ParseCommandLineOptions();

    // The file name from /A becomes the parameter file name to read and the
    // file name is cleared; true when that happened (the file then stays).
    bool TakeKeptFile();

    // Clears BE unless BH, BU, BD and BI are all set.
    void ClearUnpairedBE();

    // Parameter file text, lines in the fixed order, each ending with CR LF.
    // False when a value holds a CR, LF or NUL (it would break its line).
    [[nodiscard]] bool FormatParamFile(std::string* out) const;

    // Applies the lines of a parameter file (CR LF or LF); "A" also sets the
    // file name. The text must end with a line end. On refusal the record is
    // unchanged.
    [[nodiscard]] bool ReadParamText(const std::string& text);

    std::string m_tempDir;
    uint32_t m_R = 0, m_S = 0, m_E = 0, m_C = 0, m_U = 0;
    std::string m_printer, m_driver, m_port, m_model;
    std::string m_paramFileName;  // /F: file to read (and delete)
    std::string m_fileName;       // /A: this record's own file
    std::string m_J;
    uint32_t m_BE = 0;
    std::string m_BH, m_BU, m_BD, m_BI, m_BN, m_KPM;
};

// The parameter file that a Run value's text names with /A or /F (read
// through the command-line grammar, so that a quoted program path is skipped
// whole); empty when there is none or the text is refused.
std::string RunValueParamFile(const std::string& runValue);

}  // namespace pnx
