#pragma once

namespace tessival::bench {

// The proxy's request latency with no admin client against the same while `scrapers` clients
// fetch /proxies of a pool of `entries` upstreams again and again; idle and scraped rounds
// alternate in one run.
void MeasureAdminScrape(int entries, int scrapers, double seconds, int rounds);

} // namespace tessival::bench
