#pragma once

#include <array>
#include <streambuf>
#include <windows.h>

namespace vexa {

/// A standard stream's bytes (UTF-8) written to one of the process's standard handles: as UTF-16
/// through WriteConsoleW when the handle is a console, whatever its code page, and as the bytes
/// themselves to a pipe or a file. A character cut by the buffer's end waits for its other bytes.
class ConsoleStreamBuffer : public std::streambuf {
public:
    /// `which` is STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
    explicit ConsoleStreamBuffer(DWORD which);
    ~ConsoleStreamBuffer() override;
    ConsoleStreamBuffer(const ConsoleStreamBuffer&) = delete;
    ConsoleStreamBuffer& operator=(const ConsoleStreamBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    /// Writes what the buffer holds; false when the handle refuses it.
    bool writeOut();

    static constexpr std::size_t kBufferBytes = 4096;
    const HANDLE handle_;
    const bool console_;
    std::array<char, kBufferBytes> buffer_{};
};

/// Puts ConsoleStreamBuffers under std::cout and std::cerr for the rest of the process.
void writeStandardStreamsAsUnicode();

} // namespace vexa
