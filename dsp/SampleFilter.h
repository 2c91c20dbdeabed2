#pragma once

// A filter over a stream of single values: push one in, read the current
// output. Used by one thread at a time.

namespace Vortel {

template <typename T>
class SampleFilter {
public:
    virtual ~SampleFilter() {}
    virtual void push(T value) = 0;
    virtual T get() const = 0;
    virtual void reset() = 0;
};

} // namespace Vortel
