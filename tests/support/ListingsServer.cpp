/*
 * Runs the server through /bin/sh so that its output can be redirected to the test's file, then
 * polls that file until the listening line appears. Address parses the file again on each call.
 * The destructor stops the server with SIGTERM and reaps it.
 */
#include "tests/support/ListingsServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchFolder.h"

namespace testsupport {

CListingsServer::CListingsServer(const std::string& strProgram, const std::string& strContent,
                                 const std::string& strOutput, const std::vector<std::string>& moreArguments,
                                 const std::vector<std::string>& moreEnv)
    : m_strOutput(strOutput)
{
    // exec makes the shell replace itself with the server, so m_pid is the server's own pid and
    // SIGTERM and Signal reach the server. Port 0 lets the system pick a free port.
    std::string command =
        "exec " + ShellQuoted(strProgram) + " --content " + ShellQuoted(strContent) + " --listen 127.0.0.1:0";
    for (const std::string& argument : moreArguments)
        command += " " + ShellQuoted(argument);
    command += " > " + ShellQuoted(strOutput) + " 2>&1";
    std::vector<std::string> env = EnvironmentWithout({});
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    m_pid = StartProgram({"/bin/sh", "-c", command}, env);
    if (m_pid > 0)
        WaitFor([&] { return !Address().empty(); }, std::chrono::seconds(20));
}

CListingsServer::~CListingsServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string CListingsServer::Address() const
{
    // The line comes first, or after the import's report when the server imports a guide.
    std::ifstream in(m_strOutput);
    const std::string head = "listening on http://";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0 && line.back() == '/')
            return line.substr(head.size(), line.size() - head.size() - 1);
    return "";
}

std::string CListingsServer::Requests() const
{
    return ReadFileBytes(m_strOutput);
}

void CListingsServer::Signal(int signal) const
{
    if (m_pid > 0)
        kill(m_pid, signal);
}

}  // namespace testsupport
