#include "ConsoleStreamBuffer.h"

#include "WindowsText.h"

#include <cstring>
#include <iostream>
#include <string>

namespace vexa {
namespace {

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

/// How many bytes at the end of `bytes` begin a UTF-8 character that is not complete yet.
std::size_t unfinishedTail(const char* bytes, std::size_t size) {
    constexpr std::size_t kLongestCharacter = 4;
    for (std::size_t back = 1; back <= size && back <= kLongestCharacter; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xc0) == 0x80) {
            continue; // a continuation byte: its lead byte is further back
        }
        const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

bool writeConsole(HANDLE console, const std::wstring& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                           nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

bool writeBytes(HANDLE handle, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes + done, static_cast<DWORD>(size - done), &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

ConsoleStreamBuffer::ConsoleStreamBuffer(DWORD which)
    : handle_(GetStdHandle(which)), console_(isConsole(handle_)) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

ConsoleStreamBuffer::~ConsoleStreamBuffer() { writeOut(); }

ConsoleStreamBuffer::int_type ConsoleStreamBuffer::overflow(int_type c) {
    if (!writeOut()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int ConsoleStreamBuffer::sync() { return writeOut() ? 0 : -1; }

bool ConsoleStreamBuffer::writeOut() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
        setp(buffer_.data(), buffer_.data() + buffer_.size()); // no such stream: nothing to write to
        return true;
    }
    std::size_t kept = 0;
    bool written = true;
    if (console_) {
        kept = unfinishedTail(pbase(), size);
        written = writeConsole(handle_, wideFromUtf8(std::string_view(pbase(), size - kept)));
    } else {
        written = writeBytes(handle_, pbase(), size);
    }
    std::memmove(buffer_.data(), pbase() + (size - kept), kept);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    pbump(static_cast<int>(kept));
    return written;
}

void writeStandardStreamsAsUnicode() {
    // They live until the process ends: the standard streams are flushed after main returns.
    static auto* const output = new ConsoleStreamBuffer(STD_OUTPUT_HANDLE);
    static auto* const error = new ConsoleStreamBuffer(STD_ERROR_HANDLE);
    std::cout.rdbuf(output);
    std::cerr.rdbuf(error);
}

} // namespace vexa
