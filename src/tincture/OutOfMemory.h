#pragma once
// Memory ran out for a pixel block.  A std::bad_alloc, so that every caller that treats
// exhausted memory alike still does, whose text is a sentence for the user: how much
// the work needed when it failed (the pool's blocks out and the one asked for), and
// what to do.  A caller that knows the picture names it in front (within), keeping the
// kind.  Copies share the text: copying never throws.  Any thread.

#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace hm {

class OutOfMemory : public std::bad_alloc {
public:
    // "memory ran out: the work needed N MB (a block of R MB beyond the H MB it
    // held); close other programs or use a smaller picture".
    OutOfMemory(std::uint64_t requested, std::uint64_t held);

    // The same failure told as "<context>: <text>".
    OutOfMemory within(const std::string& context) const;

    // The exception being handled (a std::bad_alloc) told as "<context>: <text>": an
    // OutOfMemory keeps its sentence, a bare std::bad_alloc says that memory ran out.
    // Only inside a catch of std::bad_alloc.
    [[noreturn]] static void rethrowWithin(const std::string& context);

    const char* what() const noexcept override { return text_->c_str(); }

private:
    explicit OutOfMemory(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

    std::shared_ptr<const std::string> text_;
};

} // namespace hm
