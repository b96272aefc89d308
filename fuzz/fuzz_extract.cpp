// The extractor on any bytes must not crash. As an oracle, reading the same text in chunks of
// any size (1 to 64, from the first byte) must add exactly the entries, in the same order, that
// one pass over the whole text adds: no entry lost or doubled at a chunk boundary.
#include "FuzzCheck.h"
#include "core/ProxyList.h"
#include "harvest/ExtractProxies.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace tessival;

constexpr std::string_view kImportType = "HTTP";

ProxySink AddTo(ProxyList& list)
{
    return [&list](const ProxyServer& entry) { return list.AddNew(entry); };
}

bool SameEntries(const ProxyList& a, const ProxyList& b)
{
    if (a.Count() != b.Count())
        return false;
    ProxyServer x;
    ProxyServer y;
    for (std::size_t i = 0; a.GetAt(i, x) && b.GetAt(i, y); ++i) {
        if (x.type != y.type || x.address != y.address || x.port != y.port)
            return false;
    }
    return true;
}

void ReportMismatch(std::string_view text, std::size_t chunkSize, const ProxyList& whole,
                    const ProxyList& chunked)
{
    std::fprintf(stderr, "chunk size %zu, text of %zu bytes\n", chunkSize, text.size());
    for (const auto& [name, list] : {std::pair{"whole", &whole}, std::pair{"chunked", &chunked}}) {
        std::fprintf(stderr, "%s:", name);
        ProxyServer entry;
        for (std::size_t i = 0; list->GetAt(i, entry); ++i)
            std::fprintf(stderr, " %s", AddressPortTypeText(entry).c_str());
        std::fprintf(stderr, "\n");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    ProxyList any;
    const std::size_t added = ExtractProxies(bytes, kImportType, AddTo(any));
    FUZZ_CHECK(added == any.Count());

    if (bytes.empty())
        return 0;
    const std::size_t chunkSize = static_cast<unsigned char>(bytes[0]) % 64 + 1;
    std::string_view text = bytes.substr(1);
    text = text.substr(0, text.find('\0'));

    ProxyList whole;
    ExtractProxies(text, kImportType, AddTo(whole));

    ProxyList chunked;
    std::istringstream in{std::string(text)};
    FUZZ_CHECK(ExtractProxiesFromStream(in, chunkSize, AddTo(chunked)));
    if (!SameEntries(whole, chunked)) {
        ReportMismatch(text, chunkSize, whole, chunked);
        FUZZ_CHECK(!"chunked extraction differs from one pass over the whole text");
    }
    return 0;
}
