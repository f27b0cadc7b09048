#pragma once

#include <memory>

namespace Brackwin {

/// While it is in force, a fatal signal leaves a dump in the private temporary folder and starts
/// the error reporter on it, before the process dies of that signal. The dump holds the signal, the
/// version and a backtrace, but neither memory nor paths, which could be personal. It covers every
/// thread, also one whose stack has overflowed and the threads that start after it.
class ExceptionHandler
{
public:
    ExceptionHandler();
    ~ExceptionHandler();

    /// Puts the handler in force; the application must have its name and version by now.
    /// One handler for each process.
    void initExceptionHandler();

private:
    class Installation;
    std::unique_ptr<Installation> m_installation;
};

} // namespace Brackwin
