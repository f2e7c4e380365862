#pragma once

#include <cstddef>
#include <stdexcept>

namespace wordtrie {

// Long work in the store (a load, Find words) says how far it got, so the
// window can show it, and may be asked to stop. The store knows nothing of
// the window: it only calls this.
class TProgress {
public:
    virtual ~TProgress() = default;
    // `done` of `total` units of the whole operation are done; called from
    // the thread doing the work, every few milliseconds at most. Returning
    // false asks the work to stop: it then throws TCancelled.
    virtual bool Report(std::size_t done, std::size_t total) = 0;
};

// Thrown by an operation whose TProgress asked it to stop. The store is then
// as after a load that failed part way.
class TCancelled : public std::runtime_error {
public:
    TCancelled() : std::runtime_error("cancelled") {}
};

}  // namespace wordtrie
