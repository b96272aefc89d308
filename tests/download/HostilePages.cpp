#include "download/HostilePages.h"

#include "core/Ipv4.h"

#include <stdexcept>
#include <zlib.h>

namespace tessival::test {

LoopbackPeer::Script EndlessEntryPage(std::uint32_t firstAddress, std::uint16_t port,
                                      std::shared_ptr<std::atomic<std::uint64_t>> sent)
{
    return [firstAddress, port, sent](PeerConnection& c) {
        c.ReadUntil("\r\n\r\n");
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"))
            return;
        const std::string suffix = ":" + std::to_string(port) + "\n";
        std::string block;
        for (std::uint32_t n = 0;; ++n) {
            block += FormatIpv4(firstAddress + n) + suffix;
            if (block.size() < 60000)
                continue;
            if (!c.Send(block, std::chrono::seconds(60)))
                return;
            if (sent)
                *sent += block.size();
            block.clear();
        }
    };
}

std::string CompressedRepeat(const std::string& encoding, const std::string& line,
                             std::uint64_t decodedBytes)
{
    z_stream stream{};
    const int windowBits = encoding == "gzip" ? 15 + 16 : 15;
    if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string chunk;
    while (chunk.size() < (1u << 20))
        chunk += line;
    std::string out;
    char buffer[1 << 16];
    for (std::uint64_t done = 0; done < decodedBytes;) {
        const std::uint64_t take = std::min<std::uint64_t>(chunk.size(), decodedBytes - done);
        done += take;
        stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_in = static_cast<uInt>(take);
        const int flush = done == decodedBytes ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

LoopbackPeer::Script EncodedPage(std::string encoding, std::string body)
{
    return [encoding, body](PeerConnection& c) {
        c.ReadUntil("\r\n\r\n");
        c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: " + encoding +
               "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body);
    };
}

} // namespace tessival::test
