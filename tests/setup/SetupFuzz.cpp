// libFuzzer target of the rack setup parser: any bytes are either refused with a message or
// give a record that writes back to text the parser accepts again, unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "setup/SetupText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RackSetup setup;
    if (!parseSetupText(data, size, setup).empty())
        return 0;
    const std::string text = writeSetupText(setup);
    RackSetup again;
    if (!parseSetupText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), again)
             .empty() ||
        writeSetupText(again) != text)
        std::abort();
    return 0;
}
