#pragma once
namespace Quorvant {
// Whether the processor supports SSE2 (always false off x86).
bool ProcessorHasSse2();
} // namespace Quorvant
