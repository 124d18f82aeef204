// Scenario files: a text description of the simulated printers (grammar in
// README.md). Plain C++ (no Windows headers).
#pragma once

#include <string>

#include "simulator.h"

namespace qxsim {

// Parses a scenario into a fresh configuration. On failure returns false,
// leaves `out` untouched and describes the first error ("line N: ...").
bool ParseScenario(const std::string& text, Config* out, std::string* error);

// Decodes a quoted string's body with C-like escapes: \r \n \t \0 \\ \" and
// \xH or \xHH. Returns false on an unknown or incomplete escape.
bool DecodeEscapes(const std::string& body, std::string* out);

}  // namespace qxsim
