#pragma once
// The engine's own worker threads behind ParallelRows, one pool for the whole
// process: the loops of every engine share it. The pool is created on the
// first parallel loop and stopped, with every worker joined, by
// StopThreadPool, which the library's unload hook calls: no thread of the
// engine outlives the library's code. A worker that has finished a loop
// looks for the next one for at most 0.2 ms, yielding its core, and then
// sleeps (on a futex) until a loop or the stop wakes it: the loops of a wave
// pass from one to the next without wake-ups, an idle engine costs nothing.
#include <cstdint>

namespace Quorvant {

// Runs rows [first, end) of a loop; called with consecutive chunks of rows.
using RowRangeFunction = void (*)(void* context, std::int64_t first, std::int64_t end);

// How a loop's rows are shared out. chunks: every thread takes the next chunk
// from one shared counter. runs: every thread starts on a run of consecutive
// rows of its own, takes its chunks from the front of that run, and once it is
// done takes over the back half of the longest run left; so a thread's rows
// follow each other, for bodies that carry work over from one row to the next
// on the same thread.
enum class RowSpread { chunks, runs };

// Hands rows [first, end) out in chunks, from one shared counter, to the
// calling thread and the workers, and returns when every row has run. The
// calling thread takes part. Loops from several threads run at the same time
// and share the workers: together they use no more threads than the pool
// has (the callers included), so a loop may run on fewer threads while
// others run. A loop started from inside a loop body runs serially on its own
// thread. An
// exception thrown by a body stops the handing out of further rows; once the
// rows already started have ended it is rethrown here (the first one, when
// several bodies throw).
void RunParallelRows(std::int64_t first, std::int64_t end, RowRangeFunction fn, void* context,
                     RowSpread spread = RowSpread::chunks);

// The rows in one chunk for a loop of count rows on threads threads: one row
// at a time unless there are many more rows than threads.
std::int64_t ParallelChunkRows(std::int64_t count, int threads);

// The number of threads a loop runs on (the caller plus the workers).
// QUORVANT_THREADS, else OMP_NUM_THREADS, else the processor count.
int ParallelThreads();

// Sets the thread count for the loops that follow (values below 1 mean 1);
// 0 returns to the count from the environment. Stops the running workers.
void SetParallelThreads(int threads);

// Stops and joins every worker. Safe to call at any time and more than once;
// a later loop starts the pool again.
void StopThreadPool();

// The number of worker threads alive now (0 when stopped).
int ThreadPoolWorkers();

} // namespace Quorvant
