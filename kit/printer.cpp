// The printer: the print operations' twins, on an 80-column printer with
// carriage return and line feed at each line end, each operation's bytes
// handed to the device in one write. A printer that cannot take the output
// ends the program with the device's error text.
#include "console.h"
#include "console_state.h"

namespace {

// The bytes of one printer operation, handed to the device in one write once
// the operation has laid them out. Kept for the program's life, so that a
// report of ten million lines allocates nothing line by line.
std::string& OperationBytes() {
    static std::string bytes;
    return bytes;
}

void SendToPrinter(std::string_view bytes) {
    std::string error = console.device->PrinterWrite(bytes);
    if (!error.empty()) FATALERROR(error, "PRINTER");
}

void EndPrinterLine(std::string& bytes) {
    bytes += "\r\n";
    console.printerColumn = 1;
}

// One item at the printer's column, under the print rules: an item that
// does not fit the rest of the line starts a new one; after column 80 the
// printer line ends.
void LayOutItem(std::string& bytes, std::string_view text) {
    if (text.empty()) return;
    size_t room = static_cast<size_t>(ScreenColumns - console.printerColumn + 1);
    if (text.size() > room && console.printerColumn != 1) EndPrinterLine(bytes);
    while (!text.empty()) {
        room = static_cast<size_t>(ScreenColumns - console.printerColumn + 1);
        std::string_view part = text.substr(0, room);
        bytes += part;
        console.printerColumn += static_cast<int>(part.size());
        text.remove_prefix(part.size());
        if (!text.empty()) EndPrinterLine(bytes);
    }
}

// One printer operation: the item, with a line end after it when asked.
void PrintOnPrinter(std::string_view text, bool endLine) {
    std::string& bytes = OperationBytes();
    bytes.clear();
    LayOutItem(bytes, text);
    if (endLine) EndPrinterLine(bytes);
    if (!bytes.empty()) SendToPrinter(bytes);
}

} // namespace

void PRINTERTEXT(std::string_view text) { PrintOnPrinter(text, false); }

void PRINTERLINE(std::string_view text) { PrintOnPrinter(text, true); }

void PRINTERNUMBER(double value, NumberType type) {
    PrintOnPrinter(NUMBERTEXT(value, type) + " ", false);
}

void PRINTERNUMBERLINE(double value, NumberType type) {
    PrintOnPrinter(NUMBERTEXT(value, type) + " ", true);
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
