// List file blocks from any bytes: reading stays inside the bytes, whatever was read saves and
// reads back whole, and a second save gives the same bytes.
#include "FuzzCheck.h"
#include "core/AppState.h"
#include "core/ListFiles.h"
#include "core/TokenReader.h"
#include "core/TokenWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace tessival;

// The three blocks one after the other, as a workspace file holds them; a block that cannot be
// read stops the rest. Returns whether every block was read whole.
bool ReadBlocks(std::string_view bytes, AppState& state, bool append)
{
    TokenReader in(bytes);
    if (append ? !AppendProxies(in, state.doc) : !LoadProxies(in, state.doc))
        return false;
    if (append ? !AppendWebResources(in, state.webResources)
               : !LoadWebResources(in, state.webResources))
        return false;
    return append ? AppendScanTasks(in, state.scanTasks) : LoadScanTasks(in, state.scanTasks);
}

std::string WriteBlocks(const AppState& state)
{
    TokenWriter out;
    SaveProxies(out, state.doc);
    SaveWebResources(out, state.webResources);
    SaveScanTasks(out, state.scanTasks);
    return out.TakeBytes();
}

// Every ordinal below the count names an address, and the count itself names none.
void CheckScanOrdinals(const ScanTaskList& tasks)
{
    const std::uint64_t count = tasks.CountScanAddresses();
    ScanTarget target;
    FUZZ_CHECK(!tasks.ScanAddressAt(count, target));
    if (count > 0) {
        FUZZ_CHECK(tasks.ScanAddressAt(0, target));
        FUZZ_CHECK(tasks.ScanAddressAt(count - 1, target));
        FUZZ_CHECK(tasks.ScanAddressAt(count / 2, target));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    AppState first;
    ReadBlocks(bytes, first, false);
    CheckScanOrdinals(first.scanTasks);
    const std::string saved = WriteBlocks(first);

    AppState second;
    FUZZ_CHECK(ReadBlocks(saved, second, false));
    FUZZ_CHECK(second.doc.Store().Count() == first.doc.Store().Count());
    FUZZ_CHECK(second.webResources.Count() == first.webResources.Count());
    FUZZ_CHECK(second.scanTasks.Count() == first.scanTasks.Count());
    FUZZ_CHECK(WriteBlocks(second) == saved);

    // Appending what was read once more: every proxy key and web URL is present already, and
    // scan tasks have no duplicate test, so only the scan list grows, by as many rows again.
    const std::size_t proxies = first.doc.Store().Count();
    const std::size_t web = first.webResources.Count();
    const std::size_t scans = first.scanTasks.Count();
    ReadBlocks(bytes, first, true);
    FUZZ_CHECK(first.doc.Store().Count() == proxies);
    FUZZ_CHECK(first.webResources.Count() == web);
    FUZZ_CHECK(first.scanTasks.Count() == 2 * scans);
    CheckScanOrdinals(first.scanTasks);
    return 0;
}
