#pragma once
// The one parallel loop of the engine: rows handed out dynamically, from one
// shared counter, to the engine's worker threads (platform/ThreadPool.h); one
// row at a time unless there are many more rows than threads. Every pixel
// loop over rows uses it; the body must write only its own row, so the result
// does not depend on how the rows were shared out. RowSpread::runs keeps each
// thread on consecutive rows as far as it can (platform/ThreadPool.h).
#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/ThreadPool.h"

namespace Quorvant {

template <typename Body>
void ParallelRows(std::int64_t first, std::int64_t end, Body&& body, RowSpread spread = RowSpread::chunks)
{
    if (end <= first)
        return;
    using Callable = std::remove_reference_t<Body>;
    const RowRangeFunction run = [](void* context, std::int64_t from, std::int64_t to) {
        Callable& rows = *static_cast<Callable*>(context);
        for (std::int64_t y = from; y < to; ++y)
            rows(y);
    };
    RunParallelRows(first, end, run, const_cast<void*>(static_cast<const void*>(std::addressof(body))), spread);
}

template <typename Body>
void ParallelRows(std::int64_t count, Body&& body)
{
    ParallelRows(0, count, static_cast<Body&&>(body));
}

} // namespace Quorvant
