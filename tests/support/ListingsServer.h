// A listings server for a test: qvl-listings-server serving a content folder on a free port of
// 127.0.0.1, for as long as the object lives. What it prints (its address first, then a line
// per request) goes to a file of the test's.
#pragma once
#include <sys/types.h>

#include <string>

class CListingsServer {
public:
    // Starts the server program at strProgram and waits (up to 20 seconds) until it listens.
    CListingsServer(const std::string& strProgram, const std::string& strContent, const std::string& strOutput);
    ~CListingsServer();  // ends the server and waits for it
    CListingsServer(const CListingsServer&) = delete;
    CListingsServer& operator=(const CListingsServer&) = delete;

    // "127.0.0.1:PORT" once the server listens, else "".
    std::string Address() const;
    // All it printed so far.
    std::string Requests() const;

private:
    std::string m_strOutput;
    pid_t m_pid = 0;
};
