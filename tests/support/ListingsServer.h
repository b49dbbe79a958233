// A listings server for a test: qvl-listings-server serving a content folder on a free port of
// 127.0.0.1, for as long as the object lives. What it prints (its address first, then a line
// per request) goes to a file of the test's. It lives in a namespace of its own because the
// server's library has a CListingsServer too and a test program may link both.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class CListingsServer {
public:
    // Starts the server program at strProgram and waits (up to 20 seconds) until it listens.
    // More arguments ("--clock-offset", "60") and variables ("QVL_FAKE_NOW=...") may be given.
    CListingsServer(const std::string& strProgram, const std::string& strContent, const std::string& strOutput,
                    const std::vector<std::string>& moreArguments = {}, const std::vector<std::string>& moreEnv = {});
    ~CListingsServer();  // ends the server and waits for it
    CListingsServer(const CListingsServer&) = delete;
    CListingsServer& operator=(const CListingsServer&) = delete;

    // "127.0.0.1:PORT" once the server listens, else "".
    std::string Address() const;
    // All it printed so far.
    std::string Requests() const;
    // Sends the server a signal (SIGHUP has it import its guide again).
    void Signal(int signal) const;

private:
    std::string m_strOutput;
    pid_t m_pid = 0;
};

}  // namespace testsupport

using testsupport::CListingsServer;
