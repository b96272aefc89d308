#pragma once

// Real servers on loopback for network tests. Each one is started by the test process itself on
// 127.0.0.1 with a port picked free, writes its configuration, pid and log files into a TempDir
// of its own, waits (with a timeout) until its port accepts, and is stopped with its whole
// process group and reaped when the object goes away, also when a test failed. A server that
// cannot start throws std::runtime_error carrying its log; when any test of the process failed,
// the destructors print the servers' logs to stderr.
//
// The servers need root (they drop to their usual unprivileged users) and must run inside a
// network namespace that has only loopback, like every test with the label "net". They relay
// to 127.0.0.0/8 only.
//
//   TestPki pki;                                   // test CA + certificate for IP 127.0.0.1
//   NginxServer web({{"/verify.html", "tessival-ok"},
//                    {"/list.asp", "1.2.3.4:80", 200, true},          // POST only
//                    {"/gone.html", "5.6.7.8:3128", 404}},            // 404 with this body
//                   &pki);                         // https too; pki.CaFile() is what to trust
//   web.HttpUrl("/verify.html"); web.HttpsUrl("/verify.html");
//   Further static files: write them under web.Root(), at any time.
//
//   SquidServer squid;                             // squid.Url() == "http://127.0.0.1:<port>"
//   SquidServer guarded({.user = "alice", .password = "secret"});     // basic auth, else 407
//   DanteServer socks;                             // SOCKS5 without auth, and SOCKS4
//   DanteServer socksAuth({.user = "bob", .password = "pw"});         // SOCKS5 method 2
//   FtpServer ftp;                                 // anonymous FTP, ftp.Url("/readme.txt")
//   DanteServer wide({.listenOnAllAddresses = true}); // any 127.x.y.z:port reaches it (squid too)
//
// Start them once per test suite (SetUpTestSuite): each takes a tenth of a second or more.
// Lower-level pieces: ServerProcess (any program as a supervised server), RunTool, PickFreePort.

#include "support/net/DanteServer.h"
#include "support/net/FtpServer.h"
#include "support/net/NginxServer.h"
#include "support/net/ServerProcess.h"
#include "support/net/SquidServer.h"
#include "support/net/TestPki.h"
