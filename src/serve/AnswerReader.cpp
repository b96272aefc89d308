/*
 * Parses an upstream's HTTP/1.x answer from bytes. FeedHead cuts out each 1xx head other than 101
 * as an interim head. On the final head it keeps the status line and the non-hop-by-hop headers,
 * and chooses how the body ends. ClientHead then rebuilds that head, and TakeBody and BodyEnded
 * follow the body.
 */
#include "serve/AnswerReader.h"

#include "core/TextFormat.h"
#include "serve/FrontReader.h"

#include <charconv>

namespace tessival::serve {

namespace {

// Headers matched here stay out of the client's head, so the Connection line that ClientHead
// writes is the only one.
bool HopByHop(std::string_view name)
{
    for (const char* hop : {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authenticate",
                            "TE", "Trailer", "Upgrade"}) {
        if (HeaderIs(name, hop))
            return true;
    }
    return false;
}

} // namespace

AnswerReader::AnswerReader(bool headRequest, std::size_t maxHead)
    : headRequest_(headRequest)
    , maxHead_(maxHead)
{
}

AnswerReader::Step AnswerReader::FeedHead(std::string& in)
{
    // Only after a CRLF pair: a bare LF ending lines is the older form some servers still send.
    std::size_t end = in.find("\r\n\r\n");
    std::size_t skip = 4;
    // With no CRLF pair, `end` is npos, so any bare pair wins; a bare pair that comes earlier also
    // wins.
    if (const std::size_t bare = in.find("\n\n"); bare != std::string::npos && bare < end) {
        end = bare;
        skip = 2;
    }
    if (end == std::string::npos)
        return in.size() > maxHead_ ? Step::Bad : Step::NeedMore;
    if (end + skip > maxHead_)
        return Step::Bad;
    const std::string_view head(in.data(), end);
    // For "HTTP/1.1 204 No Content" the three digits at offsets 9 to 11 give 204; "HTTP/1.1 20 OK"
    // fails because parsing stops before offset 12.
    if (!head.starts_with("HTTP/1.") || head.size() < 12 || head[8] != ' ')
        return Step::Bad;
    int status = 0;
    const auto [at, error] = std::from_chars(head.data() + 9, head.data() + 12, status);
    if (error != std::errc() || at != head.data() + 12 || status < 100)
        return Step::Bad;
    if (status < 200 && status != 101) {
        interim_ = in.substr(0, end + skip);
        in.erase(0, end + skip);
        return Step::Interim;
    }
    status_ = status;
    headers_.clear();
    std::optional<std::uint64_t> length;
    bool chunked = false;
    std::string_view rest = head;
    std::size_t lineEnd = rest.find('\n');
    statusLine_ = std::string(TrimmedOf(rest.substr(0, lineEnd), " \t\r"));
    rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
    while (!rest.empty()) {
        lineEnd = rest.find('\n');
        const std::string_view line = TrimmedOf(rest.substr(0, lineEnd), " \t\r");
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return Step::Bad;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimmedOf(line.substr(colon + 1), " \t\r");
        // Only the last coding counts: "gzip, chunked" is chunked, "chunked, gzip" is not.
        if (HeaderIs(name, "Transfer-Encoding")) {
            const std::size_t comma = value.rfind(',');
            chunked = HeaderIs(
                TrimmedOf(comma == std::string_view::npos ? value : value.substr(comma + 1),
                          " \t\r"),
                "chunked");
        } else if (HeaderIs(name, "Content-Length")) {
            std::uint64_t number = 0;
            const auto [numberEnd, numberError] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            // A repeated Content-Length passes only with the same number: 10 and 10 pass, 10 and
            // 12 is Bad.
            if (numberError != std::errc() || numberEnd != value.data() + value.size() ||
                (length && *length != number))
                return Step::Bad;
            length = number;
        }
        if (!HopByHop(name))
            headers_ += std::string(line) + "\r\n";
    }
    in.erase(0, end + skip);
    untilClose_ = false;
    // Precedence: no body for HEAD, 204 and 304; a 101 runs until close; chunked beats
    // Content-Length; with neither, the body runs until close.
    if (headRequest_ || status == 204 || status == 304)
        body_ = RequestBody::Fixed(0);
    else if (status == 101)
        untilClose_ = true;
    else if (chunked)
        body_ = RequestBody::Chunked();
    else if (length)
        body_ = RequestBody::Fixed(*length);
    else
        untilClose_ = true;
    // Without a RequestBody, TakeBody passes every byte and BodyEnded stays false, so such an
    // answer ends only with the connection; the body left by an earlier head is dropped here too.
    if (untilClose_)
        body_.reset();
    return Step::Head;
}

std::string AnswerReader::ClientHead(bool keepAlive) const
{
    return statusLine_ + "\r\n" + headers_ +
           (keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
}

std::size_t AnswerReader::TakeBody(std::string_view data)
{
    return body_ ? body_->Take(data) : data.size();
}

bool AnswerReader::BodyEnded() const
{
    return body_ && body_->Ended();
}

} // namespace tessival::serve
