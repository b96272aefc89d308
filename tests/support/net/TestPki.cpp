#include "support/net/TestPki.h"

#include "support/net/ServerProcess.h"

namespace tessival::test::net {

namespace {

const std::string kOpenSsl = "/usr/bin/openssl";

} // namespace

TestPki::TestPki()
    : caFile_(dir_ / "test-ca.pem")
    , certFile_(dir_ / "server.pem")
    , keyFile_(dir_ / "server.key")
{
    OpenForServers(dir_.Path());
    const auto caKey = (dir_ / "test-ca.key").string();
    const auto request = (dir_ / "server.csr").string();
    const auto extensions =
        dir_.Write("server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // Self-signed CA, valid for two days, with an unencrypted key (-nodes).
    RunTool({kOpenSsl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
             caFile_.string(), "-days", "2", "-subj", "/CN=Tessival Test CA"});
    // A request for the server key; the CA signs it in the next step, adding the IP subjectAltName
    // from server.ext.
    RunTool({kOpenSsl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile_.string(), "-out",
             request, "-subj", "/CN=127.0.0.1"});
    RunTool({kOpenSsl, "x509", "-req", "-in", request, "-CA", caFile_.string(), "-CAkey", caKey,
             "-CAcreateserial", "-out", certFile_.string(), "-days", "2", "-extfile",
             extensions.string()});
    // The servers read the key after dropping to their unprivileged users.
    for (const auto& file : {caFile_, certFile_, keyFile_})
        OpenForServers(file);
}

std::string CryptPassword(const std::string& password)
{
    std::string hash = RunTool({kOpenSsl, "passwd", "-1", password});
    // The tool's output ends with a line break, which would otherwise become part of the stored
    // hash.
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    return hash;
}

} // namespace tessival::test::net
