#pragma once
// Exported functions return int and never let an exception reach the host.
namespace Quorvant {

template <typename Body> int Guard(Body&& body)
{
    try {
        return body();
    } catch (...) {
        return 0;
    }
}

} // namespace Quorvant
