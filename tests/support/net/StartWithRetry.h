#pragma once

#include <functional>
#include <stdexcept>

namespace tessival::test::net {

// Ports are picked free and then handed to a server, so another process can take one in
// between; a server that fails to start is tried again with fresh ports.
inline void StartWithRetry(const std::function<void()>& start)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            if (attempt == kAttempts)
                throw;
        }
    }
}

} // namespace tessival::test::net
