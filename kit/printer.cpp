// The printer: the print operations' twins, on an 80-column printer with
// carriage return and line feed at each line end. A printer that cannot take
// the output ends the program with the device's error text.
#include "console.h"
#include "console_state.h"

namespace {

void SendToPrinter(std::string_view bytes) {
    std::string error = console.device->PrinterWrite(bytes);
    if (!error.empty()) FATALERROR(error, "PRINTER");
}

void EndPrinterLine() {
    SendToPrinter("\r\n");
    console.printerColumn = 1;
}

// One item at the printer's column, under the print rules: an item that
// does not fit the rest of the line starts a new one; after column 80 the
// printer line ends.
void PrintItemOnPrinter(std::string_view text) {
    if (text.empty()) return;
    size_t room = static_cast<size_t>(ScreenColumns - console.printerColumn + 1);
    if (text.size() > room && console.printerColumn != 1) EndPrinterLine();
    while (!text.empty()) {
        room = static_cast<size_t>(ScreenColumns - console.printerColumn + 1);
        std::string_view part = text.substr(0, room);
        SendToPrinter(part);
        console.printerColumn += static_cast<int>(part.size());
        text.remove_prefix(part.size());
        if (!text.empty()) EndPrinterLine();
    }
}

} // namespace

void PRINTERTEXT(std::string_view text) { PrintItemOnPrinter(text); }

void PRINTERLINE(std::string_view text) {
    PrintItemOnPrinter(text);
    EndPrinterLine();
}

void PRINTERNUMBER(double value, NumberType type) {
    PrintItemOnPrinter(NUMBERTEXT(value, type) + " ");
}

void PRINTERNUMBERLINE(double value, NumberType type) {
    PRINTERNUMBER(value, type);
    EndPrinterLine();
}

void PRINTEREND() {
    console.printerColumn = 1;
    std::string error = console.device->PrinterFinish();
    if (!error.empty()) FATALERROR(error, "PRINTER");
}

void PRINTERCHECK() {
    std::string error = console.device->PrinterReady();
    if (!error.empty()) FATALERROR(error, "PRINTER");
}
