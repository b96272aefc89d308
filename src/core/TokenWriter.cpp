#include "core/TokenWriter.h"

#include <algorithm>
#include <cstring>

namespace tessival {

void TokenWriter::Grow(std::size_t count)
{
    bytes_.resize(std::max({bytes_.size() * 2, used_ + count, std::size_t{256}}));
}

std::string TokenWriter::TakeBytes()
{
    bytes_.resize(used_);
    used_ = 0;
    return std::move(bytes_);
}

void TokenWriter::CountLine(std::uint32_t count)
{
    Commit(PutLineEnd(PutDecimal(Room(kTokenNumberRoom + 1), count)));
    LineEnded();
}

void TokenWriter::Raw(std::string_view bytes)
{
    if (!sink_) {
        Commit(PutBytes(Room(bytes.size()), bytes));
        return;
    }
    Spill();
    // The caller's bytes may go once Raw returns.
    sinkFailed_ = sinkFailed_ || !sink_(bytes) || !sink_({});
    sinkBusy_ = false;
}

void TokenWriter::ReserveTotal(std::size_t bytes)
{
    if (!sink_ && bytes > bytes_.size())
        bytes_.resize(bytes);
}

void TokenWriter::SpillTo(std::function<bool(std::string_view)> sink, std::size_t chunk)
{
    sink_ = std::move(sink);
    chunk_ = chunk;
    if (bytes_.size() < chunk + 4096)
        bytes_.resize(chunk + 4096);
}

bool TokenWriter::Finish()
{
    if (sink_) {
        Spill();
        if (sinkBusy_)
            sinkFailed_ = !sink_({}) || sinkFailed_;
        sinkBusy_ = false;
    }
    return !sinkFailed_;
}

TokenWriter::~TokenWriter()
{
    // An encoding cut short by an exception: the sink must be done with the chunk it holds.
    if (sinkBusy_)
        sink_({});
}

void TokenWriter::Spill()
{
    if (used_ > 0 && !sinkFailed_) {
        sinkFailed_ = !sink_(Bytes());
        sinkBusy_ = true;
        // The sink writes this chunk while the next is encoded into the other buffer.
        std::swap(bytes_, handedOver_);
        if (bytes_.size() < handedOver_.size())
            bytes_.resize(handedOver_.size());
    }
    used_ = 0;
}

} // namespace tessival
