// A desktop program that lends the desktop's proxy and dies holding it: lends it to argv[1]
// through the settings this session uses, says "lent" on standard output, and waits to be
// killed.
#include "system/BrowserProxySettings.h"
#include "system/DesktopProxyLease.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    const auto settings = tessival::OpenDesktopProxySettings();
    tessival::DesktopProxyLease lease;
    std::string error = "usage: lease-holder ADDRESS:PORT";
    if (argc != 2 || !lease.Lend(*settings, argv[1], error)) {
        std::cout << "failed: " << error << std::endl;
        return 1;
    }
    std::cout << "lent" << std::endl;
    for (;;)
        ::pause();
}
