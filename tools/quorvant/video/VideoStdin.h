#pragma once
// A video on standard input, which can be read only once: its head (the
// first few megabytes, or all of it when shorter) is read first and kept, so
// that ffprobe can look at it, then the head and the rest are handed to the
// decoder through a pipe.
#include <memory>
#include <string>

namespace quorvant {

class StdinStream {
public:
    // Reads the head; false with a reason (a terminal, nothing to read).
    bool ReadHead(std::string& why);
    const std::string& Head() const { return *head_; }
    // A pipe whose read end (fd) gives the head, then the rest of standard
    // input; a thread of its own fills it and ends with standard input or
    // when the reader goes away. False with a reason.
    bool Feed(int& fd, std::string& why);

private:
    std::shared_ptr<std::string> head_ = std::make_shared<std::string>();
    bool ended_ = false; // the head is all there is
};

} // namespace quorvant
