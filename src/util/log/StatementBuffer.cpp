#include "util/log/StatementBuffer.h"

namespace hm::logging {

namespace {

// Trivially destructible state, so that statements logged from late thread-exit
// clean-ups (after C++ thread_local destructors ran) still work.
thread_local std::string* threadText = nullptr;
thread_local bool threadTextBusy = false;
thread_local bool threadEnding = false;

struct ThreadTextReaper {
    ~ThreadTextReaper()
    {
        delete threadText;
        threadText = nullptr;
        threadEnding = true;
    }
};
thread_local ThreadTextReaper reaper;

std::string* takeThreadText()
{
    if (threadTextBusy || threadEnding)
        return nullptr;
    if (threadText == nullptr) {
        (void)&reaper; // registers the reaper's destructor for this thread
        threadText = new std::string;
    }
    threadTextBusy = true;
    threadText->clear();
    return threadText;
}

} // namespace

StatementBuffer::StatementBuffer() noexcept : text_(nullptr), borrowed_(false)
{
    try {
        text_ = takeThreadText();
    } catch (...) {
        text_ = nullptr;
    }
    borrowed_ = text_ != nullptr;
    if (!borrowed_)
        text_ = &own_;
}

StatementBuffer::~StatementBuffer()
{
    if (borrowed_) {
        // A one-off huge statement should not pin its memory for the thread's life.
        if (text_->capacity() > 64 * 1024)
            std::string().swap(*text_);
        threadTextBusy = false;
    }
}

} // namespace hm::logging
