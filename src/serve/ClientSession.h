#pragma once

#include "engine/EventLoop.h"
#include "serve/AnswerReader.h"
#include "serve/FrontReader.h"
#include "serve/RequestBody.h"
#include "serve/UpstreamHandshake.h"
#include "serve/UserCounters.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessival::serve {

class ServeServer;

// One client connection: its request read (bounded in size and time), then attempts through
// upstreams until one opens, then the bytes relayed both ways. A direction holds at most one
// read's worth of bytes its receiver has not taken yet; while it does, its sender is not read
// (so a slow side slows the other, and nothing piles up in memory).
class ClientSession final : private LoopWatcher, private LoopTimer {
public:
    // `refuse`: over the connection limit; the request is read only to be refused in its own
    // protocol.
    ClientSession(ServeServer& server, int clientFd, bool refuse);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    bool Refusing() const { return refuse_; }
    // Makes room for a newer client: closed without a word (its request never came whole, or
    // its tunnel is the one idle the longest).
    void Evict() { End(); }

private:
    enum class Phase { Request, Admitting, Connecting, Handshake, Relay, Closing, Ended };

    void OnEvents(int fd, std::uint32_t events) override;
    void OnTimer() override;

    void OnClient(std::uint32_t events);
    void OnUpstream(std::uint32_t events);
    void ReadRequest();
    // Acts on the request bytes read so far.
    void TakeRequest();
    // With a users-file user or a shared store, the request waits (not reading the client)
    // for where another instance moved its session and for the verdict on the user's limits,
    // then goes on or hears it is over a limit.
    void Prepare();
    void Admit(const FrontUser& user);
    void Limited(const FrontUser& user, const LimitVerdict& verdict);
    void CountUserBytes(std::size_t bytes);
    void StartAttempt();
    // The upstream this request is pinned to (by its session, or by the connection when
    // rotating per connection) while it can still take it.
    std::optional<std::size_t> PinnedUpstream() const;
    // A session's upstream when it has no pin: the first usable one in its hash order, the
    // same on every instance over the same list.
    std::optional<std::size_t> SessionChoice() const;
    bool Usable(std::size_t index) const;
    // Closes the way through the current upstream, before the next attempt or request.
    void DropUpstream();
    // A forwarded request's answer, as the upstream sends it.
    void OnAnswer(std::string_view data);
    void OnAnswerBody(std::string_view data);
    // Whether the request may go through another upstream after an answer (no body sent).
    bool Repeatable() const;
    // An attempt failed in a way that concerns the target: counted for the pair (upstream,
    // site); `suspect`: the upstream is probed if another one reaches the same target;
    // `tryNext` false: the request cannot go again, the client hears the target is unreachable.
    void TargetFailedThrough(AttemptFailure failure, const std::string& why, bool suspect,
                             bool tryNext = true);
    // The target answered through the current upstream: the suspects of this request were at
    // fault after all, and are probed.
    void ReachedTarget();
    // Every way to the target failed: one answer whichever upstreams answered what.
    void TargetUnreachable();
    // The upstream closed or broke before its answer was whole.
    void AnswerCut();
    // The answer has been passed on whole: the connection waits for the next request.
    void AnswerEnded();
    void AttemptFailed(AttemptFailure failure, const std::string& why);
    // No upstream carries this client: it hears so in its own protocol.
    void GiveUp(int status, const char* why);
    // Feeds the upstream's answer so far to the handshake and acts on where it stands.
    void StepHandshake(std::string& in);
    void Opened();
    void AnswerAndClose(std::string reply, bool rejected);
    void RelayFrom(int from, int to, std::string& pending, bool& eof);
    void FinishHalfCloses();
    // Sends what `to` takes now of `pending` and keeps the rest; false on a broken peer.
    bool Flush(int to, std::string& pending);
    void Rearm();
    void End();
    void LeaveRequestPhase();
    void Touch();

    ServeServer& server_;
    EventLoop& loop_;
    int clientFd_;
    int upstreamFd_ = -1;
    bool refuse_;
    Phase phase_ = Phase::Request;
    Deadline deadline_{*this};
    std::optional<std::list<ClientSession*>::iterator> waiting_;
    std::optional<std::list<ClientSession*>::iterator> relaying_;
    EventLoop::Clock::time_point lastRelayed_;

    std::unique_ptr<FrontReader> reader_;
    std::string fromClient_; // the request being read; then bytes for the upstream
    std::string toClient_;
    std::string fromUpstream_; // the upstream's handshake answer
    std::string toUpstream_;
    std::optional<RequestBody> body_; // a forwarded request's body still to pass on
    bool clientEof_ = false;
    bool upstreamEof_ = false;
    bool clientShut_ = false;
    // A side hung up: its descriptor leaves the loop while it is not wanted, or the loop would
    // report the hang-up again and again.
    bool clientHup_ = false;
    bool upstreamHup_ = false;
    bool upstreamShut_ = false;

    std::optional<AnswerReader> answer_;
    std::string answerHead_; // the answer's head while it is incomplete
    bool answerHeadDone_ = false;
    bool answerKeepAlive_ = false;
    bool tunnelOpen_ = false;
    EventLoop::Clock::time_point attemptStart_;
    std::optional<std::size_t> connectionUpstream_; // rotating per connection
    std::uint64_t answered_ = 0;                    // requests answered on this connection

    std::vector<std::size_t> tried_;
    std::string site_;                 // the target's host, lower case, for the pool's pairs
    std::uint32_t targetFailures_ = 0; // attempts of this request that failed for the target
    std::vector<std::size_t> suspects_;
    std::optional<std::size_t> upstream_;
    std::unique_ptr<UpstreamHandshake> handshake_;

    const FrontUser* user_ = nullptr; // the users-file user whose connection this counts as
    // Gone with the session: a verdict that comes later finds it expired.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace tessival::serve
