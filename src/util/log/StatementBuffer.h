#pragma once
#include <string>

namespace hm::logging {

// The text of one log statement while its pieces are joined.  Borrows the calling
// thread's reusable string so that an admitted statement normally allocates nothing;
// a statement built while another is being built on the same thread (a piece whose
// operator<< logs) gets a string of its own.  Lives on the stack of one thread.
class StatementBuffer {
public:
    StatementBuffer() noexcept;
    ~StatementBuffer();
    StatementBuffer(const StatementBuffer&) = delete;
    StatementBuffer& operator=(const StatementBuffer&) = delete;

    std::string& text() noexcept { return *text_; }

private:
    std::string* text_;
    std::string own_;
    bool borrowed_;
};

} // namespace hm::logging
