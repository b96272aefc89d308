/*
 * A fixed table of import texts, each paired with the entries an import of it is expected to add
 * to an empty list when the default type is "HTTP", shared by the extraction tests so every
 * extractor is held to the same cases.
 */
#pragma once

#include <string>
#include <vector>

namespace tessival::test {

// Texts and the entries ("TYPE a.b.c.d port", in list order) that an import adds to an empty
// list, with the default type "HTTP".
struct ExtractionCase {
    // The raw text handed to the import, as it would be pasted or read from a file.
    const char* text;
    // Expected entries in the order they appear in the list afterwards; an empty vector means the
    // text must add nothing.
    std::vector<std::string> entries;
};

// Returns the same table on every call; the function-local static is built once, on the first
// call, and lives for the rest of the process.
inline const std::vector<ExtractionCase>& ExtractionTable()
{
    static const std::vector<ExtractionCase> table = {
        {"1.2.3.4:80", {"HTTP 1.2.3.4 80"}},
        {"10.0.0.1:8080@SOCKS5 and 10.0.0.2:1080@socks4",
         {"SOCKS5 10.0.0.1 8080", "SOCKS4 10.0.0.2 1080"}},
        {"10.0.0.3:443@HTTPS", {"HTTPS 10.0.0.3 443"}},
        {"10.0.0.4:21@ftp", {"FTP 10.0.0.4 21"}},
        {"200.100.50.26:3128@XYZ", {"HTTP 200.100.50.26 3128"}},
        {"1.2.3.4:80 @SOCKS5", {"HTTP 1.2.3.4 80"}},
        {"1234.5.6.7:80", {"HTTP 234.5.6.7 80"}},
        {"1.2.3.4.5:80", {"HTTP 2.3.4.5 80"}},
        {"a1.2.3.4:80", {"HTTP 1.2.3.4 80"}},
        {"(5.6.7.8:3128)", {"HTTP 5.6.7.8 3128"}},
        {"time 10:30, 1.2.3.4:80", {"HTTP 1.2.3.4 80"}},
        {"1.2.3.4:8.8.8.8:81", {"HTTP 1.2.3.4 8", "HTTP 8.8.8.8 81"}},
        {"1.2.3.4:123456", {"HTTP 1.2.3.4 12345"}},
        {"1.2.3.4:12345@SOCKS5", {"SOCKS5 1.2.3.4 12345"}},
        {"1.2.3.4:123456@SOCKS5", {"HTTP 1.2.3.4 12345"}},
        {"010.0.0.1:80", {"HTTP 8.0.0.1 80"}},
        {"1.2.3.4:80 1.2.3.4:80", {"HTTP 1.2.3.4 80"}},
        {"1.2.3.4:80@SOCKS5 1.2.3.4:80", {"SOCKS5 1.2.3.4 80", "HTTP 1.2.3.4 80"}},
        {"1..2.3:80", {}},
        {"1.2.3.4 :80", {}},
        {"1.2.3.4:", {}},
        {"1.2.3.4:0", {}},
        {"1.2.3.4:65536", {}},
        {"1.2.3.4:70000", {}},
        {"255.255.255.255:80", {}},
        {"256.1.1.1:80", {}},
        {"1.22.333.4:9", {}},
        // A marker at the very end meets the framing text's letters.
        {"1.2.3.4:80@FTP", {"FTP 1.2.3.4 80"}},
        {"1.2.3.4:80@SOCKS", {"HTTP 1.2.3.4 80"}},
        {"1.2.3.4:80@", {"HTTP 1.2.3.4 80"}},
        {"1.2.3.4:65535@Https", {"HTTPS 1.2.3.4 65535"}},
        {"1.2.3.4:080", {"HTTP 1.2.3.4 80"}},
        {"", {}},
        {"no colon here 1.2.3.4", {}},
        {"\xE4\xB8\x80.\xE4\xB8\x80 1.2.3.4:80\xC3\xA4", {"HTTP 1.2.3.4 80"}},
    };
    // Callers get a const reference, so they can iterate the table but never change it.
    return table;
}

} // namespace tessival::test
