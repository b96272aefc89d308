// The settings file from any bytes: decoding stays inside the bytes, whatever was applied
// encodes into a file that decodes whole, and encoding that again gives the same bytes.
#include "FuzzCheck.h"
#include "core/AppState.h"
#include "core/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tessival;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    AppState first;
    DecodeSettings(bytes, first);
    const std::string encoded = EncodeSettings(first);

    AppState second;
    FUZZ_CHECK(DecodeSettings(encoded, second));
    FUZZ_CHECK(EncodeSettings(second) == encoded);
    return 0;
}
