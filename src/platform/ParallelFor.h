#pragma once
// The one parallel loop of the engine: rows handed out one at a time
// (dynamic schedule, chunk 1) to the worker threads. Every pixel loop over
// rows uses it; the body must write only its own row.
#include <cstdint>

namespace Quorvant {

template <typename Body>
void ParallelRows(std::int64_t first, std::int64_t end, Body&& body)
{
    if (end <= first)
        return;
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int64_t y = first; y < end; ++y)
        body(y);
}

template <typename Body>
void ParallelRows(std::int64_t count, Body&& body)
{
    ParallelRows(0, count, static_cast<Body&&>(body));
}

} // namespace Quorvant
