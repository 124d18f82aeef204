#include "frame/printer_info.h"

namespace pnx {

PrinterInfo::~PrinterInfo() = default;

}  // namespace pnx
