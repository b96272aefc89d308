/*
 * Tests verify pages by fetching them directly, through no proxy, and works out which verify
 * schemes the proxy list's entries need. TestResources opens one download session for all pages.
 * The scheme helpers read the list and the saved trust options, so the resource commands can test
 * only the pages a check would use.
 */
#include "app/cli/ResourceTest.h"

#include "app/cli/SessionStore.h"
#include "harvest/PageFetch.h"
#include "store/TrustOptions.h"

#include <filesystem>

namespace tessival::cli {

std::vector<ResourceTest> TestResources(const std::vector<CheckResource>& resources,
                                        const CheckOptions& check, const std::string& caBundle)
{
    DownloadOptions direct;
    direct.connectTimeoutMs = check.connectTimeoutMs;
    direct.downloadTimeoutMs = check.checkTimeoutMs;
    // useProxy 0 makes the fetch direct. The check's connect timeout and check timeout bound each
    // page.
    direct.useProxy = 0;
    DownloadInternet internet;
    std::vector<ResourceTest> tests;
    const bool open = OpenDownloadInternet(internet, direct, caBundle);
    for (const CheckResource& resource : resources) {
        ResourceTest test;
        test.url = resource.verifyUrl;
        test.stringLookedFor = !resource.verifyUrl.starts_with("ftp://");
        std::string page;
        // If the session cannot open, every resource still gets a result: unreachable, with the
        // same reason.
        if (!open)
            test.why = "the internet library could not be started";
        else if (FetchPage(internet, resource.verifyUrl, page, &test.why))
            test.reachable = true;
        // Searches the whole page text for the verify string exactly as stored. An unreachable
        // page never holds it.
        test.holdsString = test.reachable && page.find(resource.verifyString) != std::string::npos;
        tests.push_back(std::move(test));
    }
    if (open)
        CloseDownloadInternet(internet);
    return tests;
}

std::string VerifyScheme(const std::string& url)
{
    const auto end = url.find("://");
    return end == std::string::npos ? std::string() : url.substr(0, end + 3);
}

namespace {

// The check's options in the database; their defaults without one. Reading never creates it.
TrustOptions SavedTrustOptions(CliSession& session)
{
    std::error_code error;
    // The store is opened only when its file exists, so reading never creates it. A failed open
    // also falls back to the defaults.
    if (std::filesystem::exists(session.home / kStoreFileName, error)) {
        if (const auto store = OpenSessionStore(session))
            return LoadTrustOptions(*store);
    }
    return {};
}

} // namespace

std::string TrustedCaFile(CliSession& session, const std::string& caBundle)
{
    return caBundle.empty() ? SavedTrustOptions(session).caFile : caBundle;
}

std::set<std::string> VerifySchemesTheListNeeds(CliSession& session)
{
    const ProxyList list = session.state.doc.Store().Snapshot();
    if (list.Count() == 0)
        return {"http://", "https://", "ftp://"};
    const bool endToEnd = SavedTrustOptions(session).endToEnd;
    std::set<std::string> schemes;
    ProxyServer entry;
    for (std::size_t i = 0; list.GetAt(i, entry); ++i) {
        std::string type = entry.type;
        // Types are compared in ASCII upper case, so "socks5" and "Socks5" count alike. Unknown
        // types add no scheme.
        for (char& c : type)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        // A list of SOCKS entries alone, without end-to-end checks, needs no scheme, and the set
        // stays empty.
        if (type == "HTTP" || (endToEnd && (type == "SOCKS4" || type == "SOCKS5")))
            schemes.insert("http://");
        else if (type == "HTTPS")
            schemes.insert("https://");
        else if (type == "FTP")
            schemes.insert("ftp://");
    }
    return schemes;
}

std::vector<ResourceTest> TestActiveResources(CliSession& session, const std::string& caBundle)
{
    const std::set<std::string> needed = VerifySchemesTheListNeeds(session);
    std::vector<CheckResource> active;
    for (const CheckResource& resource : session.state.checkResources) {
        if (resource.active && needed.contains(VerifyScheme(resource.verifyUrl)))
            active.push_back(resource);
    }
    return TestResources(active, session.state.doc.GetCheckOptions(), caBundle);
}

} // namespace tessival::cli
