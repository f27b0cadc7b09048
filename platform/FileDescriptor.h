#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

/// Owns a file descriptor.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {}
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_descriptor(other.release())
    {}
    FileDescriptor &operator=(FileDescriptor other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    /// Leaves errno alone, which often still explains the failure that ends the scope.
    ~FileDescriptor()
    {
        const int error = errno;
        static_cast<void>(close());
        errno = error;
    }

    explicit operator bool() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }
    int release() { return std::exchange(m_descriptor, -1); }

    /// Some file systems report a failed write only here.
    [[nodiscard]] bool close() { return *this && ::close(release()) == 0; }

private:
    int m_descriptor = -1;
};
