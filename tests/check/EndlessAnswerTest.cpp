#include "check/ProbeFixture.h"

#include <gtest/gtest.h>

namespace tessival {
namespace {

using namespace std::chrono_literals;
using test::PeerConnection;

// A proxy that never stops answering. The probe keeps only what its verdict needs, so memory
// stays flat however much arrives, and the verdict is what the whole answer would give: the
// verify string counts wherever it comes.
TEST(EndlessAnswer, MemoryStaysBoundedAndTheVerdictHolds)
{
    constexpr std::uint64_t kFillerBytes = 8u << 20;
    const std::string block(64 * 1024, 'a');
    const ProbeConfig config = test::TestConfig();
    struct Case {
        const char* name;
        const char* user; // with a user the HTTP probe goes through libcurl
        bool verifyLate;
        ProxyStatus expected;
    };
    for (const Case c :
         {Case{"raw, no verify string", "", false, ProxyStatus::NotMatched},
          Case{"raw, verify string after 8 MB", "", true, ProxyStatus::Working},
          Case{"curl, no verify string", "ann", false, ProxyStatus::NotMatched},
          Case{"curl, verify string after 8 MB", "ann", true, ProxyStatus::Working}}) {
        SCOPED_TRACE(c.name);
        std::atomic<std::uint64_t> sent{0};
        const long peakBefore = test::PeakResidentKb();
        const test::ProbeOutcome outcome = test::ProbeAgainst(
            config, test::LoopbackProxy("HTTP", 0, c.user, ""), [&](PeerConnection& peer) {
                peer.ReadUntil("\r\n\r\n");
                peer.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
                if (c.verifyLate) {
                    for (std::uint64_t filled = 0; filled < kFillerBytes; filled += block.size())
                        peer.Send(block);
                    peer.Send(test::kVerify);
                    sent += kFillerBytes;
                }
                sent += peer.SendForever(block, 10s);
            });
        const long growthKb = test::PeakResidentKb() - peakBefore;
        RecordProperty(std::string(c.name) + " MiB", static_cast<int>(sent.load() >> 20));
        test::ExpectVerdict(outcome, c.expected);
        // The probe ran for its check timeout and read far more than it kept; a peer sending
        // faster than it reads does not hold it past the timeout (the peer goes on for 10 s).
        EXPECT_GE(outcome.elapsed, std::chrono::milliseconds(test::kCheckMs - 20));
        EXPECT_LT(outcome.elapsed, std::chrono::milliseconds(test::kCheckMs) + 5s);
        EXPECT_GT(sent.load(), 64u << 20);
        EXPECT_LT(growthKb, 32 * 1024) << "peak grew by " << growthKb << " KiB while "
                                       << (sent.load() >> 20) << " MiB arrived";
    }
}

} // namespace
} // namespace tessival
