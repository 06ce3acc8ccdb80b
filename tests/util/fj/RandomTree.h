#pragma once
// A random fork tree for the stress tests: each node forks up to four children, joins
// them all and rethrows the first failure; some leaves fail.  The children write into
// memory that their parent frees when it returns, so a parent that leaves a child
// running shows up under asan, and the tree counts what must never happen:
//  - lostFailures: a join returned normally for a child that had thrown;
//  - leftRunning: a node returned or threw while a child of it was not done.
// On an interruption (the pool stopping) a node awaits its children, then passes it on.

#include "FjTestSupport.h"

#include <boost/thread/exceptions.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace hm::util::fj::test {

struct TreeFaults {
    std::atomic<int> lostFailures{0};
    std::atomic<int> leftRunning{0};
};

class RandomTree : public RecursiveAction {
public:
    RandomTree(std::uint64_t seed, int depth, TreeFaults& faults, std::atomic<int>* slot = nullptr)
        : seed_(seed), depth_(depth), faults_(faults), slot_(slot)
    {
    }

    std::atomic<int> started{0};
    std::atomic<int> cancels{0};
    std::atomic<bool> threw{false};

protected:
    void compute() override
    {
        ++started;
        std::mt19937_64 rng(seed_);
        const int children = depth_ <= 0 ? 0 : static_cast<int>(rng() % 5);
        if (children == 0) {
            volatile std::uint64_t work = 0;
            for (std::uint64_t i = rng() % 2000; i > 0; --i)
                work = work + i;
            finish();
            if (rng() % 3 == 0) {
                // Marked before the throw, so before the task is done.
                threw = true;
                throw std::runtime_error("leaf failed");
            }
            return;
        }
        const std::unique_ptr<std::atomic<int>[]> slots(new std::atomic<int>[children]());
        std::vector<boost::shared_ptr<RandomTree>> kids;
        for (int i = 0; i < children; ++i) {
            kids.push_back(boost::shared_ptr<RandomTree>(new RandomTree(rng(), depth_ - 1, faults_, &slots[i])));
            kids.back()->fork();
        }
        ForkJoinWorkerThread* me = ForkJoinWorkerThread::current();
        std::exception_ptr failure;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            try {
                me->joinTask(kids[i]);
                if (kids[i]->threw)
                    ++faults_.lostFailures;
            } catch (const boost::thread_interrupted&) {
                for (std::size_t k = i; k < kids.size(); ++k)
                    me->awaitDone(kids[k]);
                checkDone(kids);
                throw;
            } catch (const std::exception&) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        checkDone(kids);
        finish();
        if (failure)
            std::rethrow_exception(failure);
    }
    void onCancel() override { ++cancels; }

private:
    void finish()
    {
        if (slot_)
            slot_->fetch_add(1);
    }
    void checkDone(const std::vector<boost::shared_ptr<RandomTree>>& kids)
    {
        for (const auto& k : kids)
            if (!k->isDone())
                ++faults_.leftRunning;
    }

    const std::uint64_t seed_;
    const int depth_;
    TreeFaults& faults_;
    std::atomic<int>* const slot_;
};

} // namespace hm::util::fj::test
